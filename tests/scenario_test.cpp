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
//   wine-skip  optional: why the Windows driver (tests/wine) passes it over
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "installer_process.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kScenarios = FENRO_SCENARIOS_DIR;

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

  const InstallerRun result = RunInstaller(host);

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
