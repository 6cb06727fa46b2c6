// The removal and the status in the test's own process: each returns what it
// found, and that is what the program, run on a copy of the same host (or the
// same host), says; the removal leaves the same host behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/status_run.h"
#include "app/uninstall_run.h"
#include "file_edit.h"
#include "installer_process.h"
#include "state/install_state.h"
#include "test_support.h"

namespace fs = std::filesystem;

// For an untouched install and for one whose GearDraw registry line was edited, the host is
// installed quietly and copied to a twin; the program uninstalls from the twin while RemovePackage
// runs in this process on the host, and the counts, the kept lines and both trees must agree.
TEST(RemovalInProcessTest, ReturnsWhatTheProgramSaysAndLeavesTheSameHost) {
  // The edited pass changes one line the install wrote, so exactly one entry is expected in
  // tally.kept and in the program's output.
  for (const bool edited : {false, true}) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    const fs::path twin = dir.path() / "twin";
    fs::copy(kBaseHost, host, fs::copy_options::recursive);
    ASSERT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0);
    if (edited) {
      ReplaceIn(host / "zrCommands", "GearDraw,$load Fenro\\GearKit\\GearDraw.zrm",
                "GearDraw,mine");
    }
    // The twin is copied after the edit, so both removals start from the same bytes.
    fs::copy(host, twin, fs::copy_options::recursive);
    const InstallerRun program = RunInstaller(twin, RLIM_INFINITY, {"/uninstall=GearKit"});

    // RemovePackage works on the current folder and on InstallState, so the test enters the host,
    // resets the state and sets only the package name, then leaves again before checking.
    fs::current_path(host);
    ResetInstallState();
    InstallState.PackageName = "GearKit";
    RemovalTally tally;
    const bool removed = RemovePackage(tally);
    fs::current_path(dir.path());

    ASSERT_TRUE(removed) << InstallState.MessageText;
    // Built in the program's own wording, so finding this text in its output shows that both
    // removals counted the same numbers.
    const std::string counts = "Command lines removed: " + std::to_string(tally.removed_lines) +
                               ", restored: " + std::to_string(tally.restored_lines) +
                               ".\nButtons removed: " + std::to_string(tally.removed_buttons) +
                               ", toolbars removed: " + std::to_string(tally.removed_toolbars) +
                               ".";
    EXPECT_NE(program.output.find(counts), std::string::npos) << counts << "\n" << program.output;
    EXPECT_EQ(tally.kept.size(), edited ? 1u : 0u);
    for (const std::string& kept : tally.kept) {
      EXPECT_NE(program.output.find(kept), std::string::npos) << kept;
    }
    EXPECT_EQ(tally.RemovedAnything(), true);
    EXPECT_EQ(ReadTree(host), ReadTree(twin));
  }
}

// The status in the test's own process: the verdict the program tells.
TEST(StatusInProcessTest, ReturnsTheVerdictTheProgramTells) {
  // One install with GearDraw's line edited reads as partly installed; the status is checked with
  // the description file removed and then restored, and both times the in-process verdict and exit
  // status must equal the program's.
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  fs::copy(kBaseHost, host, fs::copy_options::recursive);
  const std::string description = ReadBytes(host / "temp/Fenro_Installation.tmp");
  ASSERT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0);
  ReplaceIn(host / "zrCommands", "GearDraw,$load Fenro\\GearKit\\GearDraw.zrm", "GearDraw,mine");
  for (const bool with_description : {false, true}) {
    if (with_description) {
      WriteBytes(host / "temp/Fenro_Installation.tmp", description);
    } else {
      fs::remove(host / "temp/Fenro_Installation.tmp");
    }
    const InstallerRun program = RunInstaller(host, RLIM_INFINITY, {"/quiet", "/status=GearKit"});

    fs::current_path(host);
    ResetInstallState();
    RunOptions options;
    options.status = true;
    options.status_package = "GearKit";
    const PackageStatus found = CheckPackageStatus(options);
    fs::current_path(dir.path());

    EXPECT_EQ(found.status, kExitPartlyInstalled) << found.error;
    EXPECT_EQ(found.status, program.status);
    EXPECT_TRUE(found.verdict.starts_with("GearKit: partly installed\n")) << found.verdict;
    EXPECT_NE(program.output.find(found.verdict), std::string::npos) << program.output;
  }
}
