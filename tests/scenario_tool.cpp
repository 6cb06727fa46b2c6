// fenro_scenario prepare SCENARIO_FOLDER HOST_FOLDER
// fenro_scenario expect SCENARIO_FOLDER HOST_FOLDER [windows]
//
// Builds a scenario's host folder before the run (prepare), or as it must be
// after the run of the POSIX or the Windows program (expect), for drivers that
// are not C++ programs, such as the Windows driver in tests/wine. Preparing
// puts the scenario's folder "outside" beside the host folder; expecting puts
// the expected standard output and exit status beside it, as HOST_FOLDER.stdout
// and HOST_FOLDER.status.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "scenario_host.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Writes the expected host, in the form ReadTree gives it, as files again:
// links as links, empty folders as folders.
void WriteExpectedHost(const fs::path& scenario, const fs::path& host, ScenarioProgram program) {
  for (const auto& [path, bytes] : ExpectedHostAfter(scenario, program)) {
    const fs::path target = host / path;
    fs::create_directories(target.parent_path());
    if (bytes == "<folder>") {
      fs::create_directories(target);
    } else if (bytes.starts_with("<link to ") && bytes.ends_with(">")) {
      fs::create_symlink(bytes.substr(9, bytes.size() - 10), target);
    } else {
      WriteBytes(target, bytes);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc >= 2 ? argv[1] : "";
  const bool windows = argc == 5 && std::string(argv[4]) == "windows";
  if (!(argc == 4 && verb == "prepare") && !(verb == "expect" && (argc == 4 || windows))) {
    std::fprintf(stderr,
                 "usage: fenro_scenario prepare SCENARIO_FOLDER HOST_FOLDER\n"
                 "       fenro_scenario expect SCENARIO_FOLDER HOST_FOLDER [windows]\n");
    return 2;
  }
  try {
    const fs::path scenario = fs::absolute(argv[2]);
    const fs::path host = fs::absolute(argv[3]);
    if (verb == "prepare") {
      PrepareScenarioHost(scenario, host);
    } else {
      const ScenarioProgram program = windows ? ScenarioProgram::kWindows : ScenarioProgram::kPosix;
      WriteExpectedHost(scenario, host, program);
      for (const char* name : {"stdout", "status"}) {
        WriteBytes(host.string() + "." + name, ExpectedOutput(scenario, program, name));
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fenro_scenario: %s\n", error.what());
    return 1;
  }
  return 0;
}
