// What a deployment engine asks of the program: what a run would change
// (/whatif), the same as the run then changes, without changing anything;
// whether the package is installed (/status), on hosts installed, partly
// removed, edited and never installed, without changing anything either.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <map>
#include <set>
#include <sstream>

#include "file_edit.h"
#include "installer_process.h"
#include "preview_check.h"
#include "scenario_host.h"
#include "scenario_names.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const char kDescription[] = "temp/Fenro_Installation.tmp";

}  // namespace

// On every scenario's host, the install and then the removal: the preview of
// each lists what the run then changes, and changes nothing itself.
TEST(DeploymentTest, PreviewListsWhatTheRunThenChangesAndChangesNothing) {
  for (const std::string& name : ScenarioNames()) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kScenariosDir / name, host);
    ExpectStatusAgreesWithThePreview(host, name + ", before the install");
    ExpectPreviewOfTheRun(host, {"/quiet"}, name + ", install");
    ExpectStatusAgreesWithThePreview(host, name + ", installed");
    ExpectPreviewOfTheRun(host, {"/quiet", "/uninstall"}, name + ", removal");
  }
}

// A file of the user's in the package's folder keeps the folder and Fenro:
// the preview of the removal names no folder the run does not remove.
TEST(DeploymentTest, PreviewNamesOnlyTheFoldersTheRunRemoves) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kScenariosDir / "complete-run", host);
  ASSERT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0);
  WriteBytes(host / "Fenro/GearKit/notes.txt", "the user's own");

  ExpectPreviewOfTheRun(host, {"/quiet", "/uninstall"}, "a file of the user's in Fenro\\GearKit");

  EXPECT_EQ(ReadBytes(host / "Fenro/GearKit/notes.txt"), "the user's own");
}

// A toolbar reached by two names (supp\Alias.t a link to supp\Drawing.t) gets
// one button from the install and loses it in the removal: the preview of
// each names that change once, as the run makes it once.
TEST(DeploymentTest, PreviewNamesEachChangeOnce) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kScenariosDir / "complete-run", host);
  fs::create_symlink("Drawing.t", host / "supp/Alias.t");
  const auto count = [](const std::string& output, const std::string& line) {
    std::size_t found = 0;
    for (std::size_t at = output.find(line); at != std::string::npos;
         at = output.find(line, at + 1)) {
      ++found;
    }
    return found;
  };

  const InstallerRun install = RunInstaller(host, RLIM_INFINITY, {"/quiet", "/whatif"});
  EXPECT_EQ(count(install.output, "append to supp\\Drawing.t"), 1u) << install.output;
  ExpectPreviewOfTheRun(host, {"/quiet"}, "install");
  const InstallerRun removal =
      RunInstaller(host, RLIM_INFINITY, {"/quiet", "/whatif", "/uninstall"});
  EXPECT_EQ(count(removal.output, "cut the end of supp\\Drawing.t"), 1u) << removal.output;
  ExpectPreviewOfTheRun(host, {"/quiet", "/uninstall"}, "removal");
}

// A lock file a killed run left stays where it is after a preview, of the
// install and of the removal: the preview leaves every file as it found it.
TEST(DeploymentTest, PreviewLeavesAStaleLockWhereItIs) {
  for (const char* previewed : {"", "/uninstall"}) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kScenariosDir / "complete-run", host);
    ASSERT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0);
    WriteBytes(host / "temp/Fenro_Installer.lock", "");
    const Tree before = ReadTree(host);

    const InstallerRun preview =
        RunInstaller(host, RLIM_INFINITY, {"/quiet", "/whatif", previewed});

    EXPECT_EQ(preview.status, 0) << previewed;
    EXPECT_EQ(ReadTree(host), before) << previewed;
  }
}

// A run that finds another holding the host folder for its whole wait ends
// with the status installers give another installation in progress (1618,
// one byte of it on Linux), changing nothing: an engine tries again, and the
// next run, the folder free, does the work.
TEST(DeploymentTest, RunThatFindsTheFolderHeldEndsBusyAndChangesNothing) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kScenariosDir / "complete-run", host);
  const fs::path lock = host / "temp/Fenro_Installer.lock";
  WriteBytes(lock, "");
  const Tree before = ReadTree(host);
  const int held = open(lock.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  const std::vector<std::vector<std::string>> runs = {
      {"/quiet"}, {"/quiet", "/uninstall"}, {"/quiet", "/whatif"}};
  std::vector<pid_t> children;
  for (std::size_t i = 0; i < runs.size(); ++i) {  // at once: one wait for all
    children.push_back(
        StartInstaller(host, dir.path() / std::to_string(i), RLIM_INFINITY, runs[i]));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(WaitForInstaller(children[i]), 1618 & 0xff) << runs[i].back();
  }
  EXPECT_EQ(ReadTree(host), before);
  close(held);

  EXPECT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0);
}

// Attended, the preview shows its report in one message and nothing else;
// the log has it too.
TEST(DeploymentTest, PreviewShowsOneMessageAndLogsIt) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kScenariosDir / "complete-run", host);
  const fs::path log = dir.path() / "preview.log";

  const InstallerRun run = RunInstaller(host, RLIM_INFINITY, {"/whatif", "/log=" + log.string()});

  EXPECT_EQ(run.status, 0);
  const std::string report = LastMessage(run.output);
  EXPECT_TRUE(report.starts_with("[What if]\nWhat the run would do (nothing was changed):\n"))
      << run.output;
  EXPECT_EQ(run.output.find("[Fenro Installer - Welcome]"), std::string::npos) << run.output;
  EXPECT_NE(ReadBytes(log).find("[What if]\r\nWhat the run would do"), std::string::npos);
  // The box leads with the changes by kind; standard output and the log hold
  // every line whole, where the box shortens it.
  EXPECT_NE(report.find("zrCommands: 2 lines added, 1 replaced, 0 removed, 0 put back.\n"
                        "Files: 3 created, 1 appended to, 0 cut, 1 replaced, 1 removed.\n"),
            std::string::npos)
      << report;
  const std::string whole_line =
      "zrCommands: replace the line GearDraw,$load Fenro\\OldGear\\GearDraw.zrm with "
      "GearDraw,$load Fenro\\GearKit\\GearDraw.zrm";
  EXPECT_NE(run.output.find(whole_line + "\n"), std::string::npos) << run.output;
  EXPECT_NE(ReadBytes(log).find(whole_line + "\r\n"), std::string::npos);
}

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
       {"/quiet", "/status"},
       1,
       "GearKit: not installed\nmissing: zrCommands, the line GearKit\n"
       "changed: zrCommands, the line GearDraw\nmissing: zrCommands, the line GearTable\n"},
      {"installed", nothing, true, {"/quiet", "/status"}, 0, "GearKit: installed\n"},
      {"installed, named in another letter case",
       nothing,
       true,
       {"/quiet", "-status", "gearkit"},
       0,
       "GearKit: installed\n"},
      {"another package", nothing, true, {"/quiet", "/status=Other"}, 1, "Other: not installed\n"},
      {"a line edited since",
       [](const fs::path& host) {
         ReplaceIn(host / "zrCommands", "GearTable,$load", "GearTable,$mine");
       },
       true,
       {"/quiet", "/status"},
       2,
       "GearKit: partly installed\nchanged: zrCommands, the line GearTable\n"},
      {"a button cut out since",
       [](const fs::path& host) {
         WriteBytes(host / "supp/Drawing.t", ReadBytes(kBaseHost / "supp/Drawing.t"));
       },
       true,
       {"/quiet", "/status"},
       2,
       "GearKit: partly installed\nchanged: supp\\Drawing.t, no button of the package\n"},
      {"the toolbar made for it removed since",
       [](const fs::path& host) { fs::remove(host / "supp/Fenro Sheets.t"); },
       true,
       {"/quiet", "/status"},
       2,
       "GearKit: partly installed\nmissing: supp\\Fenro Sheets.t\n"},
      {"a new version with one more item",
       [](const fs::path& host) {
         WriteBytes(host / kDescription, ReadBytes(host / kDescription) + "GearWheel\r\n");
       },
       true,
       {"/quiet", "/status"},
       2,
       "GearKit: partly installed\nmissing: zrCommands, the line GearWheel\n"},
      {"installed by a version that kept no record",
       [](const fs::path& host) { fs::remove_all(host / "Fenro"); },
       true,
       {"/quiet", "/status"},
       0,
       "GearKit: installed\n"},
      {"another package's line of an item's name after the package's: judged by the package's",
       [](const fs::path& host) {
         WriteBytes(host / "zrCommands", ReadBytes(host / "zrCommands") +
                                             "GearTable,$load Fenro\\Other\\GearTable.zrm\r\n");
       },
       true,
       {"/quiet", "/status"},
       0,
       "GearKit: installed\n"},
      {"installed by a version that kept no record, a line edited, asked in another case",
       [](const fs::path& host) {
         fs::remove_all(host / "Fenro");
         ReplaceIn(host / "zrCommands", "GearTable,$load", "GearTable,$mine");
       },
       true,
       {"/quiet", "/status=gearkit"},
       2,
       "gearkit: partly installed\nchanged: zrCommands, the line GearTable\n"},
      {"a new version enables two more targets",
       [](const fs::path& host) {
         ReplaceIn(host / kDescription, "Y\r\nN\r\nY\r\nN\r\n", "Y\r\nY\r\nY\r\nY\r\n");
       },
       true,
       {"/quiet", "/status"},
       2,
       "GearKit: partly installed\nthe install would append to supp\\Modeling.t\n"
       "the install would append to supp\\Print.t\n"},
      {"no record, the button cut and the toolbar made for it removed",
       [](const fs::path& host) {
         fs::remove_all(host / "Fenro");
         WriteBytes(host / "supp/Drawing.t", ReadBytes(kBaseHost / "supp/Drawing.t"));
         fs::remove(host / "supp/Fenro Sheets.t");
       },
       true,
       {"/quiet", "/status"},
       2,
       "GearKit: partly installed\nthe install would append to supp\\Drawing.t\n"
       "the install would create supp\\Fenro Sheets.t\n"},
      {"the user's line of the package's name above the package's line",
       [](const fs::path& host) {
         ReplaceIn(host / "zrCommands", "GearKit,$load", "GearKit,$user\r\nGearKit,$load");
       },
       true,
       {"/quiet", "/status"},
       2,
       "GearKit: partly installed\nthe install would replace zrCommands\n"},
      {"a toolbar saved as UTF-16: it cannot be read, and is not taken for missing",
       [](const fs::path& host) {
         std::string wide = "\xFF\xFE";
         for (const char c : ReadBytes(host / "supp/Drawing.t")) {
           wide.append({c, '\0'});
         }
         WriteBytes(host / "supp/Drawing.t", wide);
       },
       true,
       {"/quiet", "/status"},
       255,
       ""},  // the error goes to standard error
      {"the description of another package in temp: the status of the one asked about",
       [](const fs::path& host) {
         ReplaceIn(host / kDescription, "[items]\r\nGearKit\r\nGearDraw\r\nGearTable\r\n",
                   "[items]\r\nOther\r\nOtherDraw\r\n");
       },
       true,
       {"/quiet", "/status=GearKit"},
       0,
       "GearKit: installed\n"},
      {"the record and the lines deleted by hand, the buttons left: the removal would take "
       "them",
       [](const fs::path& host) {
         fs::remove(host / "Fenro/GearKit/Fenro_Installed.txt");
         WriteBytes(host / "zrCommands", ReadBytes(kBaseHost / "zrCommands"));
       },
       true,
       {"/quiet", "/status"},
       2,
       "GearKit: partly installed\nmissing: zrCommands, the line GearKit\n"
       "changed: zrCommands, the line GearDraw\nmissing: zrCommands, the line GearTable\n"
       "the removal would cut the end of supp\\Drawing.t\n"
       "the removal would remove supp\\Fenro Sheets.t\n"
       "the removal would remove folder Fenro\\GearKit\n"
       "the removal would remove folder Fenro\n"},
      {"a folder that is no host's: none of its files there",
       [](const fs::path& host) {
         for (const char* path : {"zrCommands", "supp", "temp", "Fenro"}) {
           fs::remove_all(host / path);
         }
       },
       true,
       {"/quiet", "/status=GearKit"},
       255,
       ""},  // the error goes to standard error
      {"removed",
       [](const fs::path& host) { RunInstaller(host, RLIM_INFINITY, {"/uninstall"}); },
       true,
       {"/quiet", "/status"},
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

// Attended (started from a desktop, say), the status shows its verdict in one
// box too.
TEST(DeploymentTest, AttendedStatusShowsItsVerdictInABox) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kScenariosDir / "complete-run", host);
  ASSERT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0);

  const InstallerRun run = RunInstaller(host, RLIM_INFINITY, {"/status"});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "GearKit: installed\n[Status]\nGearKit: installed\nPress Enter to continue...\n");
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

// Hosts where the preview once worked the run out otherwise than the run: it
// lists what the run then changes, with the same exit status.
TEST(DeploymentTest, PreviewOfHostsWhereNamesDifferInLetterCaseListsWhatTheRunChanges) {
  const auto install_as = [](const fs::path& host, const std::string& package) {
    std::string description = ReadBytes(kBaseHost / kDescription);
    const std::string items = "[items]\r\nGearKit\r\n";
    description.replace(description.find(items), items.size(), "[items]\r\n" + package + "\r\n");
    WriteBytes(host / kDescription, description);
    ASSERT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0) << package;
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path& host)> prepare;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"two toolbars whose names differ in letter case, both the target's, one read-only",
       [](const fs::path& host) {
         fs::copy_file(host / "supp/Drawing.t", host / "supp/drawing.t");
         SetReadOnly(host / "supp/drawing.t", true);
       },
       {"/quiet"}},
      {"a package installed as Gamma and again as gamma: two blocks in one toolbar",
       [&install_as](const fs::path& host) {
         install_as(host, "Gamma");
         install_as(host, "gamma");
       },
       {"/quiet", "/uninstall=Gamma"}},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    fs::copy(kBaseHost, host, fs::copy_options::recursive);
    test.prepare(host);
    ExpectPreviewOfTheRun(host, test.arguments, test.what);
  }
}

// A run killed after it wrote its plan ahead leaves its journal: the preview
// and the status say so, and change nothing; the next run finishes it and
// goes on. A journal that is not whole stops every run, which names it.
TEST(DeploymentTest, JournalOfAStoppedRunIsSaidByPreviewAndStatusAndFinishedByTheNextRun) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace, which kills the run, is not installed";
  }
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  const std::string command = "cd '" + host.string() +
                              "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null "
                              "-P zrCommands -e trace=renameat "
                              "-e inject=renameat:signal=SIGKILL:when=1 " +
                              FENRO_INSTALLER_PATH + " /quiet </dev/null >/dev/null 2>&1";
  EXPECT_NE(std::system(command.c_str()), 0);
  ASSERT_TRUE(fs::exists(host / "temp/Fenro_Journal.txt"));
  const Tree stopped = ReadTree(host);

  const InstallerRun preview = RunInstaller(host, RLIM_INFINITY, {"/quiet", "/whatif"});
  EXPECT_NE(preview.output.find("finish the changes of a run that was stopped"), std::string::npos)
      << preview.output;
  const InstallerRun status = RunInstaller(host, RLIM_INFINITY, {"/quiet", "/status"});
  EXPECT_EQ(status.status, 2) << status.output;
  EXPECT_NE(status.output.find("the changes of a stopped run are not finished"), std::string::npos)
      << status.output;
  EXPECT_EQ(ReadTree(host), stopped);

  EXPECT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0);
  Tree finished = ReadTree(host);
  Tree complete = ExpectedHostAfter(kCompleteRun);
  finished.erase("temp/Fenro_tbList.tmp");  // the next run lists the new toolbar too
  complete.erase("temp/Fenro_tbList.tmp");
  EXPECT_EQ(finished, complete);

  WriteBytes(host / "temp/Fenro_Journal.txt", "Fenro run journal 1\r\nreplace\tzrCommands\r\n");
  const InstallerRun refused = RunInstaller(host, RLIM_INFINITY, {"/uninstall"});
  EXPECT_EQ(refused.status, 255);
  EXPECT_NE(refused.output.find("Error reading File temp\\Fenro_Journal.txt"), std::string::npos)
      << refused.output;
}
