// Confinement and concurrency, end to end: whatever links, pipes and devices a
// host folder holds, the built installer writes nothing outside it, waits on
// nothing, and tells what it could not do; two runs at once change the host
// as one run does.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "installer_process.h"
#include "scenario_host.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

const fs::path kCompleteRun = fs::path(FENRO_SCENARIOS_DIR) / "complete-run";

const char kToolbarList[] = "temp/Fenro_tbList.tmp";

// The message a run ends with: the last caption and text it showed.
std::string LastMessage(const std::string& output) {
  const auto caption = output.rfind("\n[", output.size() - 2);
  return caption == std::string::npos ? output : output.substr(caption + 1);
}

std::string ErrorMessage(const std::string& text) {
  return "[Fenro Installer]\n" + text + "\nPress Enter to continue...\n";
}

const std::string kComplete =
    "[Installation complete]\nThe GearKit button is now on your toolbars.\n"
    "Press Enter to continue...\n";

}  // namespace

TEST(ConfinementTest, LinksPipesAndDevicesNeverLeadAWriteOutsideTheHost) {
  struct Case {
    const char* what;
    // Sets the case up in the host, with `outside` a folder beside it.
    std::function<void(const fs::path& host, const fs::path& outside)> make;
    int status;
    std::string last_message;
  };
  const auto link = [](const fs::path& target, const fs::path& at) {
    fs::remove_all(at);
    fs::create_symlink(target, at);
  };
  const Case cases[] = {
      {"list file linked outside",
       [&](const fs::path& host, const fs::path& outside) {
         link(outside / "list.txt", host / kToolbarList);
       },
       255, ErrorMessage("Could not list the toolbar files of the host.")},
      {"list file linked to the registry: the link is replaced, not written through",
       [&](const fs::path& host, const fs::path&) { link("../zrCommands", host / kToolbarList); },
       0, kComplete},
      {"toolbar linked outside",
       [&](const fs::path& host, const fs::path& outside) {
         link(outside / "evil.t", host / "supp/Evil.t");
       },
       255, ErrorMessage("Error writing File supp\\Evil.t")},
      {"supp linked outside",
       [&](const fs::path& host, const fs::path& outside) {
         fs::copy(host / "supp", outside / "supp");
         link(outside / "supp", host / "supp");
       },
       255,
       ErrorMessage("Error writing File supp\\Drawing.t\nError writing File supp\\Fenro Sheets.t")},
      {"temp linked outside",
       [&](const fs::path& host, const fs::path& outside) {
         fs::copy(host / "temp", outside / "temp");
         link(outside / "temp", host / "temp");
       },
       255, ErrorMessage("Error writing File temp\\Fenro_Installer.lock")},
      {"menu name through a link in supp",
       [&](const fs::path& host, const fs::path& outside) {
         std::string prompts = ReadBytes(host / "temp/Fenro_Installer_Prompts.tmp");
         prompts.replace(prompts.find("Fenro Sheets"), 12, "lnk\\evil");
         WriteBytes(host / "temp/Fenro_Installer_Prompts.tmp", prompts);
         link(outside, host / "supp/lnk");
       },
       255, ErrorMessage("Error writing File supp\\lnk\\evil.t")},
      {"registry linked outside",
       [&](const fs::path& host, const fs::path& outside) {
         fs::copy(host / "zrCommands", outside / "zr.real");
         link(outside / "zr.real", host / "zrCommands");
       },
       255, ErrorMessage("Error writing File zrCommands")},
      {"registry a pipe",
       [&](const fs::path& host, const fs::path&) {
         fs::remove(host / "zrCommands");
         ASSERT_EQ(mkfifo((host / "zrCommands").c_str(), 0644), 0);
       },
       255, ErrorMessage("Error reading File zrCommands")},
      {"a pipe and a device among the toolbars are no toolbars",
       [&](const fs::path& host, const fs::path&) {
         ASSERT_EQ(mkfifo((host / "supp/Pipe.t").c_str(), 0644), 0);
         link("/dev/zero", host / "supp/Zero.t");
       },
       0, kComplete},
      {"installer linked outside is not removed",
       [&](const fs::path& host, const fs::path& outside) {
         WriteBytes(outside / "setup.exe", "MZ");
         link(outside / "setup.exe", host / "FenroAutoInstaller.exe");
       },
       0, kComplete},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    const fs::path outside = dir.path() / "outside";
    PrepareScenarioHost(kCompleteRun, host);
    WriteBytes(outside / "list.txt", "kept\r\n");
    WriteBytes(outside / "evil.t", "# target=2\r\noutside\r\n");
    test.make(host, outside);
    const Tree outside_before = ReadTree(outside);

    const InstallerRun run = RunInstaller(host);

    EXPECT_EQ(run.status, test.status) << test.what;
    EXPECT_EQ(LastMessage(run.output), test.last_message) << test.what;
    EXPECT_EQ(ReadTree(outside), outside_before) << test.what;
  }
}

TEST(ConfinementTest, LinkToARegistryInsideTheHostIsKept) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  fs::create_directories(host / "data");
  fs::rename(host / "zrCommands", host / "data/zr.real");
  fs::create_symlink("data/zr.real", host / "zrCommands");

  const InstallerRun run = RunInstaller(host);

  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(fs::is_symlink(host / "zrCommands"));
  EXPECT_EQ(ReadBytes(host / "data/zr.real"), ExpectedHostAfter(kCompleteRun).at("zrCommands"));
}

TEST(ConfinementTest, TwoRunsAtOnceChangeTheHostAsOneRunDoes) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);

  const pid_t first = StartInstaller(host, dir.path() / "first.out");
  const pid_t second = StartInstaller(host, dir.path() / "second.out");
  EXPECT_EQ(WaitForInstaller(first), 0);
  EXPECT_EQ(WaitForInstaller(second), 0);

  Tree expected = ExpectedHostAfter(kCompleteRun);
  Tree actual = ReadTree(host);
  expected.erase(kToolbarList);
  actual.erase(kToolbarList);
  EXPECT_EQ(actual, expected);  // one button per toolbar, no "Fenro Sheets (2).t"
}
