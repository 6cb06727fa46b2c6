// End-to-end scenarios: the built program runs in a scratch copy of a host
// folder, with standard input closed and an argument it must ignore, and its
// standard output, exit status and every resulting file are compared byte for
// byte with what the scenario expects.
//
// A scenario is a folder under tests/scenarios:
//   before/    the host folder before the run
//   after/     the host folder after the run
//   stdout     the expected standard output
//   status     the expected exit status (255 stands for -1)
//   read-only  optional: paths below before/, one per line, made read-only
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kScenarios = FENRO_SCENARIOS_DIR;

struct RunResult {
  int status = -1;
  std::string output;
};

// Runs the installer in `folder` and waits at most a minute for it.
RunResult RunInstaller(const fs::path& folder) {
  const fs::path output_file = folder.parent_path() / (folder.filename().string() + ".stdout");
  const pid_t child = fork();
  if (child == 0) {
    const int null_in = open("/dev/null", O_RDONLY);
    const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_in < 0 || out < 0 || dup2(null_in, 0) < 0 || dup2(out, 1) < 0 ||
        chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    execl(FENRO_INSTALLER_PATH, FENRO_INSTALLER_PATH, "an-argument-to-ignore", nullptr);
    _exit(127);
  }
  RunResult result;
  int wait_status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (waitpid(child, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &wait_status, 0);
      ADD_FAILURE() << "the installer did not end within a minute";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.output = ReadBytes(output_file);
  fs::remove(output_file);
  return result;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<std::string> ScenarioNames() {
  return {
#include "scenario_names.inc"
  };
}

class ScenarioTest : public testing::TestWithParam<std::string> {};

TEST_P(ScenarioTest, RunGivesExpectedOutputStatusAndFiles) {
  const fs::path scenario = kScenarios / GetParam();
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  fs::copy(scenario / "before", host, fs::copy_options::recursive);
  if (fs::exists(scenario / "read-only")) {
    for (const std::string& path : Lines(ReadBytes(scenario / "read-only"))) {
      SetReadOnly(host / path, true);
    }
  }

  const RunResult result = RunInstaller(host);

  EXPECT_EQ(std::to_string(result.status), Lines(ReadBytes(scenario / "status")).at(0));
  EXPECT_EQ(result.output, ReadBytes(scenario / "stdout"));
  const auto expected = ReadTree(scenario / "after");
  const auto actual = ReadTree(host);
  for (const auto& [path, bytes] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      ADD_FAILURE() << "missing after the run: " << path;
    } else {
      EXPECT_EQ(found->second, bytes) << "bytes of " << path;
    }
  }
  for (const auto& [path, bytes] : actual) {
    EXPECT_TRUE(expected.count(path)) << "not expected after the run: " << path;
  }
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest, testing::ValuesIn(ScenarioNames()), TestName);

}  // namespace
