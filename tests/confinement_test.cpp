// Confinement and concurrency, end to end: whatever links, pipes and devices a
// host folder holds, the built installer writes nothing outside it, waits on
// nothing, and tells what it could not do; two runs at once change the host
// as one run does. The link cases both programs can show are scenarios
// (tests/scenarios/link-*, hard-link-*), run under Wine too; here are those
// the scenario format cannot hold, and those that need root.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/types.h>

#include "file_edit.h"
#include "installer_process.h"
#include "scenario_host.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const char kToolbarList[] = "temp/Fenro_tbList.tmp";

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
    bool new_toolbar_made = true;     // "Fenro Sheets.t", for the enabled target without one
    const char* link_kept = nullptr;  // a link the case planted that must stay
  };
  const auto link = [](const fs::path& target, const fs::path& at) {
    fs::remove_all(at);
    fs::create_symlink(target, at);
  };
  const Case cases[] = {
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
      {"list linked to a pipe in the host: the link is replaced, never opened through",
       [&](const fs::path& host, const fs::path&) {
         fs::create_directories(host / "data");
         ASSERT_EQ(mkfifo((host / "data/pipe").c_str(), 0644), 0);
         link(host / "data/pipe", host / kToolbarList);
       },
       0, kComplete},
      {"list linked to a read-only file in the host: the link is replaced",
       [&](const fs::path& host, const fs::path&) {
         WriteBytes(host / "data/list.txt", "kept\r\n");
         SetReadOnly(host / "data/list.txt", true);
         link(host / "data/list.txt", host / kToolbarList);
       },
       0, kComplete},
      {"record folder linked outside",
       [&](const fs::path& host, const fs::path& outside) { link(outside, host / "Fenro"); }, 255,
       ErrorMessage("Error writing File Fenro\\GearKit\\Fenro_Installed.txt")},
      {"toolbars whose names Windows does not allow: named as toolbars that cannot be read",
       [&](const fs::path& host, const fs::path&) {
         for (const char* name : {"a:b.t", "q?.t", "s<t>.t"}) {
           WriteBytes(host / "supp" / name, "# target=4\r\n");
         }
       },
       255,
       ErrorMessage("Error reading File supp\\a?b.t\nError reading File supp\\q?.t\n"
                    "Error reading File supp\\s?t?.t"),
       false},
      {"registry a link that leads nowhere: refused, the link kept",
       [&](const fs::path& host, const fs::path& outside) {
         link(outside / "missing", host / "zrCommands");
       },
       255, ErrorMessage("Error writing File zrCommands"), true, "zrCommands"},
      {"record a link that leads nowhere: refused, the link kept",
       [&](const fs::path& host, const fs::path& outside) {
         fs::create_directories(host / "Fenro/GearKit");
         link(outside / "missing", host / "Fenro/GearKit/Fenro_Installed.txt");
       },
       255, ErrorMessage("Error writing File Fenro\\GearKit\\Fenro_Installed.txt"), true,
       "Fenro/GearKit/Fenro_Installed.txt"},
      {"new toolbar's name a link that leads nowhere: the next name taken, the link kept",
       [&](const fs::path& host, const fs::path& outside) {
         link(outside / "missing", host / "supp/Fenro Sheets.t");
       },
       0, kComplete, true, "supp/Fenro Sheets.t"},
      {"toolbar that cannot be read: named, and no new toolbar made",
       [&](const fs::path& host, const fs::path&) {
         link("/proc/self/mem", host / "supp/Unreadable.t");  // every read fails
       },
       255, ErrorMessage("Error reading File supp\\Unreadable.t"), false},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    const fs::path outside = dir.path() / "outside";
    PrepareScenarioHost(kCompleteRun, host);
    fs::create_directories(outside);
    test.make(host, outside);
    const Tree outside_before = ReadTree(outside);

    const InstallerRun run = RunInstaller(host);

    EXPECT_EQ(run.status, test.status) << test.what;
    EXPECT_EQ(LastMessage(run.output), test.last_message) << test.what;
    EXPECT_EQ(ReadTree(outside), outside_before) << test.what;
    EXPECT_TRUE(test.new_toolbar_made || !fs::exists(host / "supp/Fenro Sheets.t")) << test.what;
    EXPECT_TRUE(test.link_kept == nullptr || fs::is_symlink(host / test.link_kept)) << test.what;
  }
}

// Links, symbolic and hard, to the host's own files (the registry, a toolbar,
// another package's record) planted under the names of files the install and
// the removal make, replace or remove: the installer, the lock, the registry's
// scratch file, the toolbar list and a toolbar. Whatever the run does with the
// name, the files the links lead to stay, each holding what it held or what
// the same run without the link gives it: only the link may go.
TEST(ConfinementTest, LinksToHostFilesUnderTheRunsOwnNamesLoseNothing) {
  const char* const places[] = {"FenroAutoInstaller.exe", "temp/Fenro_Installer.lock",
                                "zrCommands.fenro-scratch", kToolbarList, "supp/Linked.t"};
  const char* const targets[] = {"zrCommands", "supp/Drawing.t",
                                 "Fenro/OtherKit/Fenro_Installed.txt"};
  for (const bool removal : {false, true}) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    const std::string description = ReadBytes(host / "temp/Fenro_Installation.tmp");
    SetItems(host, "OtherKit\r\nGearDraw\r\n");
    ASSERT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0);
    WriteBytes(host / "temp/Fenro_Installation.tmp", description);
    if (removal) {
      ASSERT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0);
    }
    const std::vector<std::string> arguments =
        removal ? std::vector<std::string>{"/quiet", "/uninstall=GearKit"}
                : std::vector<std::string>{"/quiet"};
    const fs::path reference = dir.path() / "reference";
    fs::copy(host, reference, fs::copy_options::recursive);
    RunInstaller(reference, RLIM_INFINITY, arguments);
    const Tree before = ReadTree(host);
    const Tree without_link = ReadTree(reference);

    for (const char* place : places) {
      for (const char* target : targets) {
        for (const bool hard : {false, true}) {
          const std::string what = std::string(removal ? "removal, " : "install, ") +
                                   (hard ? "hard link " : "link ") + place + " -> " + target;
          const fs::path run_host = dir.path() / "run";
          fs::remove_all(run_host);
          fs::copy(host, run_host, fs::copy_options::recursive);
          fs::remove(run_host / place);
          if (hard) {
            fs::create_hard_link(run_host / target, run_host / place);
          } else {
            fs::create_symlink(fs::relative(run_host / target, (run_host / place).parent_path()),
                               run_host / place);
          }

          RunInstaller(run_host, RLIM_INFINITY, arguments);

          const Tree after = ReadTree(run_host);
          for (const char* kept : targets) {
            const auto found = after.find(kept);
            ASSERT_NE(found, after.end()) << what << ": " << kept << " is gone";
            EXPECT_TRUE(found->second == before.at(kept) || found->second == without_link.at(kept))
                << what << ": " << kept << " holds\n"
                << found->second;
          }
        }
      }
    }
  }
}

// Cases that need root: files of another user, runs as another user. Each
// starts from the complete-run host.
class ConfinementAsRootTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root";
    }
    fs::permissions(dir.path(), fs::perms::all);  // the user may reach the host
    PrepareScenarioHost(kCompleteRun, host);
  }

  // Runs the installer in the host as the user kUser, its output in the file
  // "output" beside the host; returns its exit status.
  int RunAsUser() const {
    const std::string command = "cd '" + host.string() +
                                "' && setpriv --reuid=" + std::to_string(kUser) +
                                " --regid=" + std::to_string(kGroup) + " --clear-groups " +
                                FENRO_INSTALLER_PATH + " </dev/null >../output";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static constexpr uid_t kUser = 4321;
  static constexpr gid_t kGroup = 4322;
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
};

TEST_F(ConfinementAsRootTest, LinkPlantedByAnotherUserIsNotWrittenThrough) {
  const std::string protected_toolbar = "# target=2\r\nroot's own\r\n";
  WriteBytes(host / "data/Protected.t", protected_toolbar);
  fs::create_symlink("../data/Protected.t", host / "supp/Tools.t");
  ASSERT_EQ(lchown((host / "supp/Tools.t").c_str(), kUser, kGroup), 0);

  const InstallerRun run = RunInstaller(host);

  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(LastMessage(run.output), ErrorMessage("Error writing File supp\\Tools.t"));
  EXPECT_EQ(ReadBytes(host / "data/Protected.t"), protected_toolbar);
}

// A privileged run in a user's host leaves the files it makes to that user,
// so the user's own next run can use them.
TEST_F(ConfinementAsRootTest, FilesMadeByARootRunBelongToTheFolderOwner) {
  for (const auto& entry : fs::recursive_directory_iterator(host)) {
    ASSERT_EQ(lchown(entry.path().c_str(), kUser, kGroup), 0);
  }
  ASSERT_EQ(chown(host.c_str(), kUser, kGroup), 0);

  EXPECT_EQ(RunInstaller(host).status, 0);

  const mode_t mask = umask(0);
  umask(mask);
  for (const char* made : {kToolbarList, "supp/Fenro Sheets.t"}) {
    struct stat info;
    ASSERT_EQ(stat((host / made).c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_uid, kUser) << made;
    EXPECT_EQ(info.st_gid, kGroup) << made;
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << made;
  }
  EXPECT_EQ(RunAsUser(), 0) << "the user's own run after the privileged one";
  Tree expected = ExpectedHostAfter(kCompleteRun);
  expected[kToolbarList] = "Drawing.t\r\nFenro Sheets.t\r\nModeling.t\r\nPrint.t\r\n";
  EXPECT_EQ(ReadTree(host), expected);
}

// An installer that stays is named first in the closing error; the rest of the
// work is done. A user's run in a shared (sticky) folder may not remove a file
// of another user's.
TEST_F(ConfinementAsRootTest, InstallerThatCannotBeRemovedIsNamed) {
  SetReadOnly(host / "FenroAutoInstaller.exe", false);
  for (const auto& entry : fs::recursive_directory_iterator(host)) {
    ASSERT_EQ(lchown(entry.path().c_str(), kUser, kGroup), 0);
  }
  ASSERT_EQ(lchown((host / "FenroAutoInstaller.exe").c_str(), 0, 0), 0);
  fs::permissions(host, fs::perms::all | fs::perms::sticky_bit);

  EXPECT_EQ(RunAsUser(), 255);
  EXPECT_EQ(LastMessage(ReadBytes(dir.path() / "output")),
            ErrorMessage("Error writing File FenroAutoInstaller.exe"));
  Tree expected = ExpectedHostAfter(kCompleteRun);
  expected.emplace("FenroAutoInstaller.exe", ReadBytes(kBaseHost / "FenroAutoInstaller.exe"));
  EXPECT_EQ(ReadTree(host), expected);
}

// A failure says why: after the error message's text, the log has a line
// "reason: ..." with the system's own words for each failure, and standard
// error has the same lines.
TEST(ConfinementTest, FailuresCarryTheSystemsReasonToTheLogAndStandardError) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& host)> make;
    std::string message;  // the error message's text
    std::string reason;   // what its reason line holds
  };
  const Case cases[] = {
      {"registry a folder",
       [](const fs::path& host) {
         fs::remove(host / "zrCommands");
         fs::create_directory(host / "zrCommands");
       },
       "Error reading File zrCommands", "zrCommands: not a regular file"},
      {"read error in a toolbar",
       [](const fs::path& host) {
         fs::create_symlink("/proc/self/mem", host / "supp/Unreadable.t");
       },
       "Error reading File supp\\Unreadable.t", "Input/output error (errno 5)"},
      {"registry read-only", [](const fs::path& host) { SetReadOnly(host / "zrCommands", true); },
       "Error writing File zrCommands", "zrCommands: read-only"},
      {"record that cannot be written",
       [](const fs::path& host) { WriteBytes(host / "Fenro", "a file"); },
       "Error writing File Fenro\\GearKit\\Fenro_Installed.txt", "Fenro"},
      {"toolbar with another name outside",
       [](const fs::path& host) {
         WriteBytes(host.parent_path() / "outside/t.t", "# target=2\r\n");
         fs::create_hard_link(host.parent_path() / "outside/t.t", host / "supp/Hard.t");
       },
       "Error writing File supp\\Hard.t", "refused: a file with other names"},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    test.make(host);
    const std::string command = "cd '" + host.string() + "' && " + FENRO_INSTALLER_PATH +
                                " /q /log=../log </dev/null >/dev/null 2>../errors";

    const int status = std::system(command.c_str());

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << test.what;
    const std::string log = ReadBytes(dir.path() / "log");
    const auto message = log.rfind("[Fenro Installer]\r\n" + test.message + "\r\nreason: ");
    ASSERT_NE(message, std::string::npos) << test.what << ": " << log;
    const std::string reason_line = log.substr(log.find("reason: ", message));
    EXPECT_NE(reason_line.substr(0, reason_line.find('\r')).find(test.reason), std::string::npos)
        << test.what << ": " << reason_line;
    EXPECT_NE(ReadBytes(dir.path() / "errors").find("FenroInstaller: reason: "), std::string::npos)
        << test.what;
  }
}

// The log never lands in a file the run reads or changes, under any name; a
// log that cannot be written leaves the run as it would be without one.
TEST(ConfinementTest, LogIsNeverAFileOfTheRun) {
  struct Case {
    const char* log;
    // Sets up the log's name in the host, with `outside` a folder beside it.
    std::function<void(const fs::path& host, const fs::path& outside)> make;
  };
  const auto nothing = [](const fs::path&, const fs::path&) {};
  const Case cases[] = {
      {"zrCommands", nothing},
      {"temp\\Fenro_Installation.tmp", nothing},
      {"temp/Fenro_Installer_Prompts.tmp", nothing},
      {"temp\\Fenro_tbList.tmp", nothing},
      {"supp\\Drawing.t", nothing},
      {"supp\\install.log", nothing},
      {"Fenro\\GearKit\\Fenro_Installed.txt", nothing},
      {"Fenro\\GearKit\\notes.log", nothing},  // the folder the install makes
      {"temp\\install.log",
       [](const fs::path& host, const fs::path& outside) {
         fs::create_symlink(outside / "list.txt", host / "temp/install.log");
       }},
      {"temp\\install.log",  // another name of a file outside
       [](const fs::path& host, const fs::path& outside) {
         fs::create_hard_link(outside / "list.txt", host / "temp/install.log");
       }},
      {"linked\\install.log",
       [](const fs::path& host, const fs::path& outside) {
         fs::create_symlink(outside, host / "linked");
       }},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    const fs::path outside = dir.path() / "outside";
    PrepareScenarioHost(kCompleteRun, host);
    WriteBytes(outside / "list.txt", "kept\r\n");
    const Tree prepared = ReadTree(host);
    test.make(host, outside);
    Tree expected = ExpectedHostAfter(kCompleteRun);
    for (const auto& [path, bytes] : ReadTree(host)) {
      if (!prepared.contains(path)) {
        expected.emplace(path, bytes);  // what the case added stays as it was
      }
    }
    const Tree outside_before = ReadTree(outside);

    const InstallerRun run = RunInstallerUnattended(host, {"/q", std::string("/log=") + test.log});

    EXPECT_EQ(run.status, 0) << test.log;
    EXPECT_EQ(ReadTree(host), expected) << test.log;
    EXPECT_EQ(ReadTree(outside), outside_before) << test.log;
  }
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
