// What a deployment engine asks of the program: whether the package is
// installed (/status), on hosts installed, partly removed, edited and never
// installed; the status run changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "installer_process.h"
#include "scenario_host.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const char kDescription[] = "temp/Fenro_Installation.tmp";

void ReplaceIn(const fs::path& file, const std::string& from, const std::string& to) {
  std::string bytes = ReadBytes(file);
  const std::size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  WriteBytes(file, bytes.replace(at, from.size(), to));
}

}  // namespace

TEST(DeploymentTest, StatusTellsWhetherThePackageIsInstalledAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& host)> make;  // after the install
    bool install;
    std::vector<std::string> arguments;
    int status;
    std::string output;
  };
  const auto nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"never installed",
       nothing,
       false,
       {"/status"},
       1,
       "GearKit: not installed\nmissing: zrCommands, the line GearKit\n"
       "changed: zrCommands, the line GearDraw\nmissing: zrCommands, the line GearTable\n"},
      {"installed", nothing, true, {"/status"}, 0, "GearKit: installed\n"},
      {"installed, named in another letter case",
       nothing,
       true,
       {"-status", "gearkit"},
       0,
       "GearKit: installed\n"},
      {"another package", nothing, true, {"/status=Other"}, 1, "Other: not installed\n"},
      {"a line edited since",
       [](const fs::path& host) {
         ReplaceIn(host / "zrCommands", "GearTable,$load", "GearTable,$mine");
       },
       true,
       {"/status"},
       2,
       "GearKit: partly installed\nchanged: zrCommands, the line GearTable\n"},
      {"a button cut out since",
       [](const fs::path& host) {
         WriteBytes(host / "supp/Drawing.t", ReadBytes(kBaseHost / "supp/Drawing.t"));
       },
       true,
       {"/status"},
       2,
       "GearKit: partly installed\nchanged: supp\\Drawing.t, no button of the package\n"},
      {"the toolbar made for it removed since",
       [](const fs::path& host) { fs::remove(host / "supp/Fenro Sheets.t"); },
       true,
       {"/status"},
       2,
       "GearKit: partly installed\nmissing: supp\\Fenro Sheets.t\n"},
      {"a new version with one more item",
       [](const fs::path& host) {
         WriteBytes(host / kDescription, ReadBytes(host / kDescription) + "GearWheel\r\n");
       },
       true,
       {"/status"},
       2,
       "GearKit: partly installed\nmissing: zrCommands, the line GearWheel\n"},
      {"installed by a version that kept no record",
       [](const fs::path& host) { fs::remove_all(host / "Fenro"); },
       true,
       {"/status"},
       0,
       "GearKit: installed\n"},
      {"removed",
       [](const fs::path& host) { RunInstaller(host, RLIM_INFINITY, {"/uninstall"}); },
       true,
       {"/status"},
       1,
       "GearKit: not installed\nmissing: zrCommands, the line GearKit\n"
       "changed: zrCommands, the line GearDraw\nmissing: zrCommands, the line GearTable\n"},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kScenariosDir / "complete-run", host);
    if (test.install) {
      ASSERT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0) << test.what;
    }
    test.make(host);
    const Tree before = ReadTree(host);

    const InstallerRun run = RunInstaller(host, RLIM_INFINITY, test.arguments);

    EXPECT_EQ(run.status, test.status) << test.what;
    EXPECT_EQ(run.output, test.output) << test.what;
    EXPECT_EQ(ReadTree(host), before) << test.what;
  }
}

TEST(DeploymentTest, StatusGoesToTheLogToo) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kScenariosDir / "complete-run", host);
  ASSERT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0);

  const InstallerRun run = RunInstaller(
      host, RLIM_INFINITY, {"/status", "/log=" + (dir.path() / "status.log").string()});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadBytes(dir.path() / "status.log"), "[Status]\r\nGearKit: installed\r\n");
}
