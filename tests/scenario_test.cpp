// End-to-end scenarios: the built program runs in a scratch copy of a host
// folder, with standard input closed and an argument it must ignore, and its
// standard output, exit status and every resulting file are compared byte for
// byte with what the scenario expects.
//
// A scenario is a folder under tests/scenarios that states how its host folder
// differs from the base host, before and after the run (scenario_host.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "installer_process.h"
#include "scenario_host.h"
#include "scenario_names.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path& kScenarios = kScenariosDir;

// The log of a run whose messages, as the terminal shows them, are `output`:
// each message as a line "[caption]" and the lines of its text, CR LF ends.
std::string LogOf(const std::string& output) {
  std::string log;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line != "Press Enter to continue...") {
      log.append(line).append("\r\n");
    }
  }
  return log;
}

// A log without its "reason: ..." lines, which give the system's own texts
// (tested on their own in the fault tests).
std::string WithoutReasons(const std::string& log) {
  std::string kept;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("reason: ")) {
      kept.append(line).append("\n");
    }
  }
  return kept;
}

void ExpectTree(const std::map<std::string, std::string>& expected,
                const std::map<std::string, std::string>& actual) {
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

// Each case works on the scenario's host folder, built in a scratch folder.
class ScenarioTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    expected_ = ExpectedHostAfter(scenario());
    PrepareScenarioHost(scenario(), host());
  }

  fs::path scenario() const { return kScenarios / GetParam(); }
  fs::path host() const { return dir_.path() / "host"; }
  std::string expected_status() const {
    const std::string status = ExpectedOutput(scenario(), ScenarioProgram::kPosix, "status");
    return status.substr(0, status.find('\n'));
  }
  std::string expected_stdout() const {
    return ExpectedOutput(scenario(), ScenarioProgram::kPosix, "stdout");
  }

  // The files in the folder outside beside the host are as the scenario has them.
  void ExpectOutsideUntouched() const {
    if (fs::exists(scenario() / "outside")) {
      ExpectTree(ReadTree(scenario() / "outside"), ReadTree(dir_.path() / "outside"));
    }
  }

  ScopedTempDir dir_;
  std::map<std::string, std::string> expected_;
};

TEST_P(ScenarioTest, RunGivesExpectedOutputStatusAndFiles) {
  const InstallerRun result = RunInstaller(host());

  EXPECT_EQ(std::to_string(result.status), expected_status());
  EXPECT_EQ(result.output, expected_stdout());
  ExpectTree(expected_, ReadTree(host()));
  ExpectOutsideUntouched();
}

// The same scenario unattended: nothing shown, nothing waited for, every
// message in the log, and the same outcome.
TEST_P(ScenarioTest, QuietRunWithLogHasTheSameOutcome) {
  const fs::path log = dir_.path() / "logs/install.log";
  fs::create_directories(log.parent_path());

  const InstallerRun result =
      RunInstallerUnattended(host(), {"/quiet", std::string("/log=").append(log.string())});

  EXPECT_EQ(std::to_string(result.status), expected_status());
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(WithoutReasons(ReadBytes(log)), LogOf(expected_stdout()));
  ExpectTree(expected_, ReadTree(host()));
  ExpectOutsideUntouched();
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
