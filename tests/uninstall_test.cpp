// The uninstall, end to end: an install and then an uninstall leave the host
// as it was, on every scenario and on generated odd hosts; what others changed
// in between stays and is named; without a record only what is certainly the
// package's goes; and the uninstall keeps the install's promises under faults.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "file_edit.h"
#include "installer_process.h"
#include "preview_check.h"
#include "scenario_host.h"
#include "scenario_names.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Path of GearKit's installation record, relative to the host and written with forward slashes;
// the installer's messages name the same file with backslashes. Several cases below write damaged
// or misleading forms of it.
const char kRecord[] = "Fenro/GearKit/Fenro_Installed.txt";
// Path of the installation description, relative to the host. The version-2 case saves and
// restores it, and one case removes it so the uninstall has no package to name.
const char kDescription[] = "temp/Fenro_Installation.tmp";

// Gives only "/uninstall", with no package name, so the installer must find the package itself;
// the "no description and no name" case shows that it fails with 255 when the description is gone.
// `file_size_limit` is passed on unchanged so the full-disk test can cap each run.
InstallerRun Uninstall(const fs::path& host, rlim_t file_size_limit = RLIM_INFINITY) {
  return RunInstaller(host, file_size_limit, {"/uninstall"});
}

// Files an install may leave or take that the uninstall does not give back:
// its work file, the installer and stale scratch files it deletes, and the
// registry, which is compared by its lines.
bool IsLeftToTheRun(const std::string& path) {
  // Paths are compared relative to the host with forward slashes. The suffix test catches scratch
  // files in any folder, so "supp/Drawing.t.fenro-scratch" and "zrCommands.fenro-scratch" both
  // count as the run's own.
  return path == "temp/Fenro_tbList.tmp" || path == "FenroAutoInstaller.exe" ||
         path.ends_with(".fenro-scratch") || path == "zrCommands";
}

// After an install and an uninstall, every file of the host is as before
// (byte for byte: every toolbar, no toolbar made, no record), and the registry
// holds the lines it held, in their order: as before, or as a run that changes
// no line writes them back (`written_back`).
void ExpectAsBefore(const Tree& before, const std::string& written_back, const fs::path& host,
                    const std::string& label) {
  // Snapshot after the uninstall. Tree is looked up by relative path and compared whole with
  // EXPECT_EQ, so its keys are the host's file paths.
  Tree after = ReadTree(host);
  const auto registry = after.find("zrCommands");
  // If the host had no registry, the install created one and the uninstall must remove it again.
  if (before.count("zrCommands") == 0) {
    EXPECT_TRUE(registry == after.end()) << label << ": zrCommands left";
  } else if (registry != after.end()) {
    // Both sides go through WithCrLf, so a registry whose lines ended in LF still matches when the
    // install rewrote them with CRLF. The lines may match either the original or what a run that
    // changes no line writes back.
    const std::string lines = WithCrLf(registry->second);
    EXPECT_TRUE(lines == WithCrLf(before.at("zrCommands")) || lines == WithCrLf(written_back))
        << label << ": zrCommands holds\n"
        << registry->second;
  }
  // Copies `before` so the caller's snapshot stays intact. Files the run may leave or take are
  // dropped from both trees, and the remaining trees must then be equal: any other file added,
  // missing or changed fails the check.
  Tree expected = before;
  // Takes pointers to both trees so one filter runs over each of them.
  for (Tree* tree : {&expected, &after}) {
    std::erase_if(*tree, [](const auto& entry) { return IsLeftToTheRun(entry.first); });
  }
  EXPECT_EQ(after, expected) << label;
}

// Installs, then uninstalls, in a host built by `make`, and expects the host
// as before. Returns the uninstall's run.
InstallerRun ExpectRoundTrip(
    const fs::path& host, const std::string& label, const std::function<void()>& between = [] {}) {
  // Taken before the install, because the uninstall must bring back exactly this tree.
  const Tree before = ReadTree(host);
  // Computed from the registry before the install changes it. When there is no registry, the empty
  // string is never consulted: ExpectAsBefore then only checks that no registry is left.
  const std::string written_back =
      fs::is_regular_file(host / "zrCommands") ? RegistryWrittenBack(host / "zrCommands") : "";
  // The install's status is not checked: some scenarios make it fail, and the round trip must hold
  // either way.
  RunInstaller(host);
  // Runs after the install and before the uninstall; the default does nothing. Callers use it for
  // a second install, an upgrade, or checks on the installed host.
  between();
  // The uninstall runs before the comparison, and its run is returned so callers can check its
  // status and output.
  const InstallerRun uninstall = Uninstall(host);
  ExpectAsBefore(before, written_back, host, label);
  return uninstall;
}

}  // namespace

// Every scenario's host, whatever its install did or could not do, is as
// before after the uninstall (but the one installed before it starts);
// outside the host nothing changes. An uninstall that cannot take the lock,
// read the registry or tell the package says so.
TEST(UninstallTest, InstallThenUninstallGivesEveryScenarioHostBack) {
  // Scenarios whose uninstall must end with status 255. Every other scenario must end with 0.
  const std::set<std::string> uninstall_fails = {"description-missing", "description-empty-package",
                                                 "description-without-items",
                                                 "link-lock-to-registry", "registry-unreadable"};
  for (const std::string& name : ScenarioNames()) {
    // This scenario's host is already installed before the test starts, so "as before" would
    // expect the earlier install to survive the uninstall.
    if (name == "second-run") {
      continue;
    }
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kScenariosDir / name, host);
    // Scenarios may place files in a folder "outside" next to the host. This reads it when present
    // and gives an empty tree otherwise, so scenarios without it also compare equal.
    const auto outside_now = [&dir] {
      return fs::exists(dir.path() / "outside") ? ReadTree(dir.path() / "outside") : Tree();
    };
    // Snapshot taken before the round trip, to show that nothing outside the host changed.
    const Tree outside = outside_now();

    const InstallerRun uninstall = ExpectRoundTrip(host, name);

    EXPECT_EQ(outside_now(), outside) << name;
    // `count` is 0 or 1 here, so listed scenarios expect 255 and all others expect 0. The output
    // is printed to explain a mismatch.
    EXPECT_EQ(uninstall.status, uninstall_fails.count(name) ? 255 : 0) << name << "\n"
                                                                       << uninstall.output;
  }
}

namespace {

// A generated odd host on the complete-run host: its registry (or none) and
// toolbars made of what lines may hold and end with, some toolbars linked
// inside the host or read-only.
class OddHost {
 public:
  // The generator is seeded, so a given seed always builds the same host, and a failing "seed N"
  // label can be replayed.
  explicit OddHost(unsigned seed) : random_(seed) {}

  // Overwrites the registry and the folder supp of an existing host. The complete-run host keeps
  // its description and temp files, so an install can still run on it.
  void Make(const fs::path& host) {
    std::string registry;
    // Between 0 and 9 registry lines.
    const int lines = Pick(10);
    for (int i = 0; i < lines; ++i) {
      // Names include a letter-case variant, an empty name and a bare "\r\n", which puts an extra
      // empty line into the registry.
      registry += OneOf({"GearKit", "GearDraw", "geardraw", "GearTable", "x", "", "\r\n"});
      // The comma is listed twice so most lines have one; the empty choice gives lines with no
      // comma at all.
      registry += OneOf({",", ",", ""});
      // The text after the comma may hold commas, "$", backslashes, lone CRs and spaces, none of
      // which the install writes itself.
      registry += Text();
      registry += i + 1 < lines ? OneOf({"\r\n", "\n", "\r\r\n"}) : OneOf({"\r\n", "\n", ""});
    }
    // With zero lines, half the seeds write an empty registry file and the other half leave the
    // host without one.
    if (lines > 0 || Pick(2) == 0) {
      WriteBytes(host / "zrCommands", registry);
    } else {
      fs::remove(host / "zrCommands");  // the install creates it, the uninstall removes it
    }
    // The host's own toolbars are replaced entirely by generated ones; data holds the targets of
    // the links made below.
    fs::remove_all(host / "supp");
    fs::create_directories(host / "supp");
    fs::create_directories(host / "data");
    // Up to four toolbars, named T0.t to T3.t.
    const int toolbars = Pick(5);
    for (int i = 0; i < toolbars; ++i) {
      const std::string name = std::string("T").append(std::to_string(i)).append(".t");
      // Each toolbar starts with a target header of 2 to 6.
      std::string toolbar = "# target=" + OneOf({"2", "3", "4", "5", "6"});
      // Zero to three more lines, each preceded by a CRLF or LF. The choice "b\rc" puts a lone CR
      // inside a line.
      for (int line = Pick(4); line > 0; --line) {
        toolbar += OneOf({"\r\n", "\n"}) + OneOf({"a", "GearKit", "", "b\rc"});
      }
      // The toolbar may end with a line end or without one.
      toolbar += OneOf({"\r\n", "\n", ""});
      // Kind 0 makes a link, kind 1 a read-only file, and kinds 2 and 3 a plain writable file
      // (SetReadOnly with false).
      const int kind = Pick(4);
      if (kind == 0) {  // a link inside the host
        WriteBytes(host / "data" / name, toolbar);
        // The relative target "../data/T0.t" resolves from supp into host/data, so the link stays
        // inside the host.
        fs::create_symlink("../data/" + name, host / "supp" / name);
      } else {
        WriteBytes(host / "supp" / name, toolbar);
        // Read-only toolbars test that the round trip holds when the install or uninstall cannot
        // write a toolbar.
        SetReadOnly(host / "supp" / name, kind == 1);
      }
    }
  }

 private:
  // Gives a uniform number in [0, below - 1]; below must be at least 1. For example, Pick(4) gives
  // one of 0, 1, 2 or 3.
  int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
  std::string OneOf(std::initializer_list<const char*> choices) {
    // Each choice is equally likely, so listing a choice twice doubles its weight.
    return *(choices.begin() + Pick(static_cast<int>(choices.size())));
  }
  std::string Text() {
    std::string text;
    // Gives a string of 0 to 5 characters drawn from the listed ones.
    for (int c = Pick(6); c > 0; --c) {
      text += OneOf({"a", ",", "$", "\\", "\r", " "});
    }
    return text;
  }

  // The only state: each Make draws from it in a fixed order, which keeps each seed's host the
  // same.
  std::mt19937 random_;
};

}  // namespace

// Runs 60 seeds. `seed % 3` picks the history, so 20 seeds take each branch: seed 7 gives 1
// (installed twice) and seed 9 gives 0 (a plain round trip).
TEST(UninstallTest, RoundTripOnGeneratedOddHosts) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    // Starts from the complete-run host; OddHost then replaces its registry and toolbars.
    PrepareScenarioHost(kCompleteRun, host);
    OddHost(seed).Make(host);
    const std::string label = "seed " + std::to_string(seed);

    // Every history must end in the host as it was before the first install.
    switch (seed % 3) {
      case 0:
        ExpectRoundTrip(host, label);
        break;
      case 1:  // installed twice
        ExpectRoundTrip(host, label + ", installed twice", [&host] { RunInstaller(host); });
        break;
      case 2:  // version 2 of the package, with other items, installed over version 1
        ExpectRoundTrip(host, label + ", version 2 over 1", [&host] {
          // The description is saved because the final tree comparison includes it: version 1 is
          // written back before the uninstall, so the host's own files match `before` again.
          const std::string version_1 = ReadBytes(host / kDescription);
          // The first item names the package, as InstallPackage shows; version 2 adds the item
          // GearWheel to GearKit's items.
          SetItems(host, "GearKit\r\nGearDraw\r\nGearWheel\r\n");
          RunInstaller(host);
          // Version 2's install has already run, so the registry and record now reflect both
          // versions.
          WriteBytes(host / kDescription, version_1);
        });
        break;
    }
  }
}

// A registry of many megabytes, let go of beside the rest of the run once each
// run has replaced it, is changed by the install and comes back as it was.
TEST(UninstallTest, RoundTripOnALargeRegistry) {
  // The large registry is built on the complete-run host.
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  std::string registry;
  // Appends numbered lines until the registry reaches 17 << 20 = 17,825,792 bytes. Each of the
  // first ten lines, such as "cmd0,$do something\r\n", is 20 bytes.
  for (int i = 0; registry.size() < (17u << 20); ++i) {
    registry += "cmd" + std::to_string(i) + ",$do something\r\n";
  }
  // The host's own registry goes after the filler, so its lines that the package concerns stay in
  // the file.
  registry += ReadBytes(host / "zrCommands");
  WriteBytes(host / "zrCommands", registry);
  ExpectRoundTrip(host, "a registry of 17 MB", [&] {
    const std::string installed = ReadBytes(host / "zrCommands");
    // The install adds lines, so the installed registry is larger than the 17 MB one.
    EXPECT_GT(installed.size(), registry.size());
    // The first 1 << 20 = 1,048,576 bytes must be unchanged, so the install keeps the leading
    // filler lines as they were.
    EXPECT_EQ(installed.substr(0, 1u << 20), registry.substr(0, 1u << 20));
  });
}

// The preview of the install, and of the removal after it, on generated odd
// hosts lists exactly what the runs then change.
TEST(UninstallTest, PreviewOnGeneratedOddHosts) {
  // Runs 30 seeds of the same generated hosts as the round-trip test.
  for (unsigned seed = 1; seed <= 30; ++seed) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    OddHost(seed).Make(host);
    const std::string label = "seed " + std::to_string(seed);
    // The status must agree with the preview both before and after the install, and each preview
    // must list what the next run then changes.
    ExpectStatusAgreesWithThePreview(host, label + ", before the install");
    ExpectPreviewOfTheRun(host, {"/quiet"}, label + ", install");
    ExpectStatusAgreesWithThePreview(host, label + ", installed");
    // The removal preview is taken on the host the preview-checked install has just left.
    ExpectPreviewOfTheRun(host, {"/quiet", "/uninstall"}, label + ", removal");
  }
}

TEST(UninstallTest, WhatOthersChangedSinceTheInstallStaysAndIsNamed) {
  // `change` runs between the install and the uninstall. `kept_line` must appear in the closing
  // message, and `expect` checks the host after the uninstall.
  struct Case {
    const char* what;
    std::function<void(const fs::path& host)> change;
    std::string kept_line;  // in the closing message; empty: none
    std::function<void(const fs::path& host)> expect;
  };
  // Rewrites the whole file with the bytes added at its end.
  const auto append = [](const fs::path& file, const std::string& bytes) {
    WriteBytes(file, ReadBytes(file) + bytes);
  };
  const Case cases[] = {
      {"lines appended to the registry",
       [&](const fs::path& host) { append(host / "zrCommands", "Mine,$do it\r\n"); }, "",
       [](const fs::path& host) {
         // The package's lines go and the line the install replaced returns, so the result is the
         // base registry plus the user's line. No "Kept" message is expected.
         EXPECT_EQ(ReadBytes(host / "zrCommands"),
                   ReadBytes(kBaseHost / "zrCommands") + "Mine,$do it\r\n");
       }},
      {"one of the package's lines edited",
       [](const fs::path& host) {
         std::string registry = ReadBytes(host / "zrCommands");
         // Ten characters is the length of "GearTable,", so the package's line becomes
         // "GearTable,$mine " followed by its old text, as the check below expects.
         registry.replace(registry.find("GearTable,"), 10, "GearTable,$mine ");
         WriteBytes(host / "zrCommands", registry);
       },
       "zrCommands: the line GearTable, changed since",
       [](const fs::path& host) {
         EXPECT_NE(ReadBytes(host / "zrCommands").find("GearTable,$mine $load"), std::string::npos);
       }},
      {"a button added to the toolbar made for the package",
       [&](const fs::path& host) { append(host / "supp/Fenro Sheets.t", "#ITEM 1\r\nhint=x\r\n"); },
       "supp\\Fenro Sheets.t: what was added to it since",
       [](const fs::path& host) {
         const std::string sheets = ReadBytes(host / "supp/Fenro Sheets.t");
         // The user's lines must follow the header's "class=user" line and an empty line directly,
         // so no button of the package is left between them.
         EXPECT_TRUE(sheets.ends_with("class=user\r\n\r\n#ITEM 1\r\nhint=x\r\n")) << sheets;
       }},
      {"a line added after the appended button",
       [&](const fs::path& host) { append(host / "supp/Drawing.t", "mine\r\n"); },
       "supp\\Drawing.t: what was added to it since",
       [](const fs::path& host) {
         // Drawing.t is the host's own toolbar with the package's block appended. The block is cut
         // from the middle, and the user's line stays at the end.
         EXPECT_EQ(ReadBytes(host / "supp/Drawing.t"),
                   ReadBytes(kBaseHost / "supp/Drawing.t") + "mine\r\n");
       }},
      {"the appended button's hint edited",
       [](const fs::path& host) {
         std::string drawing = ReadBytes(host / "supp/Drawing.t");
         // rfind finds the last "hint=", which belongs to the block the install appended at the
         // end. Replacing those 5 characters prefixes the hint, so the block no longer matches and
         // is kept.
         drawing.replace(drawing.rfind("hint="), 5, "hint=Mine: ");
         WriteBytes(host / "supp/Drawing.t", drawing);
       },
       "supp\\Drawing.t: changed since",
       [](const fs::path& host) {
         EXPECT_NE(ReadBytes(host / "supp/Drawing.t").find("hint=Mine: "), std::string::npos);
       }},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    // ASSERT stops the whole test here, since the cases after it need a finished install.
    ASSERT_EQ(RunInstaller(host).status, 0);
    test.change(host);

    const InstallerRun run = Uninstall(host);

    EXPECT_EQ(run.status, 0) << test.what;
    const std::string message = LastMessage(run.output);
    // Every case still removes the package; whatever was kept is only reported.
    EXPECT_TRUE(message.starts_with("[Remove package]\nThe package \"GearKit\" was removed.\n"))
        << test.what << "\n"
        << message;
    // The "Kept" section appears exactly when the case names a kept line.
    EXPECT_EQ(message.find("Kept as others changed") != std::string::npos, !test.kept_line.empty())
        << test.what << "\n"
        << message;
    // find of an empty string returns 0, so cases without a kept line pass this check trivially.
    EXPECT_NE(message.find(test.kept_line), std::string::npos) << test.what << "\n" << message;
    test.expect(host);
    // The Fenro folder with the record goes in every case, even when something was kept.
    EXPECT_FALSE(fs::exists(host / "Fenro")) << test.what;
  }
}

// This case expects exact counts for the complete-run host: 2 lines removed, 1 line restored, 1
// button and 1 toolbar removed.
TEST(UninstallTest, ClosingMessageSaysWhatWasRemovedAndRestored) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  ASSERT_EQ(RunInstaller(host).status, 0);

  // The option is given in upper case with a colon and the package's name, so this spelling must
  // also be accepted.
  const InstallerRun run = RunInstaller(host, RLIM_INFINITY, {"/UNINSTALL:GearKit"});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(LastMessage(run.output),
            "[Remove package]\nThe package \"GearKit\" was removed.\n"
            "Command lines removed: 2, restored: 1.\n"
            "Buttons removed: 1, toolbars removed: 1.\n"
            "Press Enter to continue...\n");
}

// Installed by a version that kept no record: lines and buttons of exactly
// the install's form go, the toolbar made for it too, and the user's button
// between two of them stays; the line it replaced cannot come back, and the
// message says so.
TEST(UninstallTest, WithoutARecordWhatIsCertainlyThePackagesGoes) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  ASSERT_EQ(RunInstaller(host).status, 0);
  // Removing Fenro takes away the record, so the uninstall must recognise the package's work by
  // its form alone.
  fs::remove_all(host / "Fenro");
  // This block has the package's icon and command but another hint. The check below expects
  // Print.t back exactly as in the base host, so this block must go as well.
  const std::string other_hint =
      "\r\n#ITEM 50\r\nITEM=button\r\nicon=GearKit.bmp\r\n"
      "command=!GearKit\r\nhint=another hint\r\n";
  WriteBytes(host / "supp/Print.t", ReadBytes(host / "supp/Print.t") + other_hint);
  const std::string drawing = ReadBytes(kBaseHost / "supp/Drawing.t");
  // What the install appended to Drawing.t is everything past the base toolbar's length, which
  // holds because the install only appends to it.
  const std::string block = ReadBytes(host / "supp/Drawing.t").substr(drawing.size());
  const std::string users_button =
      "\r\n#ITEM 51\r\nITEM=button\r\nicon=Mine.bmp\r\ncommand=!Mine\r\nhint=mine\r\n";
  // Drawing.t is rebuilt as base + block + user's button + block, so the user's button sits
  // between two of the package's blocks.
  WriteBytes(host / "supp/Drawing.t", drawing + block + users_button + block);

  const InstallerRun run = Uninstall(host);

  EXPECT_EQ(run.status, 0);
  // Without a record nothing replaced can be restored: 3 lines are removed and 0 restored, and the
  // message explains why.
  EXPECT_EQ(LastMessage(run.output),
            "[Remove package]\nThe package \"GearKit\" was removed.\n"
            "Command lines removed: 3, restored: 0.\n"
            "Buttons removed: 3, toolbars removed: 1.\n"
            "It had no installation record: command lines the installation replaced could not "
            "be restored.\nPress Enter to continue...\n");
  // Both copies of the block go, and the user's button stays right after the base toolbar.
  EXPECT_EQ(ReadBytes(host / "supp/Drawing.t"), drawing + users_button);
  for (const char* toolbar : {"supp/Modeling.t", "supp/Print.t"}) {
    EXPECT_EQ(ReadBytes(host / toolbar), ReadBytes(kBaseHost / toolbar)) << toolbar;
  }
  // The toolbar made for the package is removed even without a record.
  EXPECT_FALSE(fs::exists(host / "supp/Fenro Sheets.t"));
  const std::string registry = ReadBytes(host / "zrCommands");
  // No line naming GearKit is left in the registry.
  EXPECT_EQ(registry.find("GearKit"), std::string::npos) << registry;
}

TEST(UninstallTest, NothingToRemoveOrAnUnusableRecordChangesNothing) {
  // `make` prepares the host after the common setup; `arguments` are the run's options; `status`
  // and `message` are the run's expected outcome.
  struct Case {
    const char* what;
    std::function<void(const fs::path& host)> make;
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"package not installed",
       [](const fs::path&) {},
       {"/uninstall"},
       0,
       "[Remove package]\nThe package \"GearKit\" is not installed. Nothing was changed.\n"},
      {"another package named",
       [](const fs::path&) {},
       {"/uninstall=Other"},
       0,
       "[Remove package]\nThe package \"Other\" is not installed. Nothing was changed.\n"},
      {"a folder that is no host's (the system's folder, say): none of its files there",
       [](const fs::path& host) {
         // Removing all four makes the folder hold none of the files the error message lists.
         for (const char* path : {"zrCommands", "supp", "temp", "Fenro"}) {
           fs::remove_all(host / path);
         }
       },
       {"/uninstall=GearKit"},
       255,
       "[Error]\nThis folder is no host folder: it holds none of zrCommands, supp, temp and "
       "Fenro.\nRun the installer in the host's folder. Nothing was changed.\n"},
      {"damaged record",
       [](const fs::path& host) { WriteBytes(host / kRecord, "Fenro installation record 1\r\n"); },
       {"/uninstall"},
       255,
       "[Error]\nThe installation record Fenro\\GearKit\\Fenro_Installed.txt is damaged. "
       "Nothing was changed.\n"},
      {"record of another package",
       [](const fs::path& host) {
         // The record is well formed, but it names another package while lying at GearKit's path.
         WriteBytes(host / kRecord, "Fenro installation record 1\r\npackage\tOther\r\nend\r\n");
       },
       {"/uninstall"},
       255,
       "[Error]\nThe installation record Fenro\\GearKit\\Fenro_Installed.txt is damaged. "
       "Nothing was changed.\n"},
      {"record naming a file out of supp",
       [](const fs::path& host) {
         // The "created" entry names a file under temp, outside supp.
         WriteBytes(host / kRecord,
                    "Fenro installation record 1\r\npackage\tGearKit\r\n"
                    "created\ttemp\\Fenro_Installation.tmp\tx\r\nend\r\n");
       },
       {"/uninstall"},
       255,
       "[Error]\nThe installation record Fenro\\GearKit\\Fenro_Installed.txt is damaged. "
       "Nothing was changed.\n"},
      {"record naming a path in supp that climbs out of it",
       [](const fs::path& host) {
         // The path starts in supp but climbs out of it with "..".
         WriteBytes(host / kRecord,
                    "Fenro installation record 1\r\npackage\tGearKit\r\n"
                    "created\tsupp\\..\\temp\\Fenro_Installation.tmp\tx\r\nend\r\n");
       },
       {"/uninstall"},
       255,
       "[Error]\nThe installation record Fenro\\GearKit\\Fenro_Installed.txt is damaged. "
       "Nothing was changed.\n"},
      {"record naming a folder of the host",
       [](const fs::path& host) {
         // The entry names a folder of the host, not a file made by the install.
         WriteBytes(host / kRecord,
                    "Fenro installation record 1\r\npackage\tGearKit\r\nfolder\tsupp\r\nend\r\n");
       },
       {"/uninstall"},
       255,
       "[Error]\nThe installation record Fenro\\GearKit\\Fenro_Installed.txt is damaged. "
       "Nothing was changed.\n"},
      // Records of the forms an install writes, but for what they hold: each
      // would once have removed or replaced the host's own.
      {"record adding a line of the host",
       [](const fs::path& host) {
         // The record claims the host's own "line,$line" was added, so a removal would delete it.
         WriteBytes(host / kRecord,
                    "Fenro installation record 1\r\npackage\tGearKit\r\n"
                    "added\tline\tline,$line\r\nend\r\n");
       },
       {"/uninstall"},
       255,
       "[Error]\nThe installation record Fenro\\GearKit\\Fenro_Installed.txt is damaged. "
       "Nothing was changed.\n"},
      {"record with a line end in an earlier text",
       [](const fs::path& host) {
         // The earlier text holds %0D%0A, the percent form of CR LF, so restoring it would write
         // two lines where one stood.
         WriteBytes(host / kRecord,
                    "Fenro installation record 1\r\npackage\tGearKit\r\nreplaced\tGearDraw\t"
                    "GearDraw,$load Fenro\\GearKit\\GearDraw.zrm\tGearDraw,x%0D%0Aevil,y\r\n"
                    "end\r\n");
       },
       {"/uninstall"},
       255,
       "[Error]\nThe installation record Fenro\\GearKit\\Fenro_Installed.txt is damaged. "
       "Nothing was changed.\n"},
      {"record appending the user's own button",
       [](const fs::path& host) {
         // The appended block describes the host's own button (icon=line.bmp, command=line), so a
         // removal would cut the user's button.
         WriteBytes(host / kRecord,
                    "Fenro installation record 1\r\npackage\tGearKit\r\nappended\tsupp\\"
                    "Drawing.t\t#ITEM 2%0D%0AITEM=button%0D%0Aicon=line.bmp%0D%0A"
                    "command=line%0D%0Ahint=Draw a line%0D%0A\r\nend\r\n");
       },
       {"/uninstall"},
       255,
       "[Error]\nThe installation record Fenro\\GearKit\\Fenro_Installed.txt is damaged. "
       "Nothing was changed.\n"},
      {"record creating a toolbar of the host",
       [](const fs::path& host) {
         // Builds a "created" entry whose content is Modeling.t's exact bytes, so the record seems
         // to prove that the host's own toolbar is the package's.
         std::string bytes;
         for (const char c : ReadBytes(host / "supp/Modeling.t")) {
           // CR becomes "%0D", LF becomes "%0A", and every other byte stays as it is.
           bytes += c == '\r'   ? std::string("%0D")
                    : c == '\n' ? std::string("%0A")
                                : std::string(1, c);
         }
         WriteBytes(host / kRecord,
                    "Fenro installation record 1\r\npackage\tGearKit\r\ncreated\tsupp\\"
                    "Modeling.t\t" +
                        bytes + "\r\nend\r\n");
       },
       {"/uninstall"},
       255,
       "[Error]\nThe installation record Fenro\\GearKit\\Fenro_Installed.txt is damaged. "
       "Nothing was changed.\n"},
      {"record creating a file in supp that is no toolbar",
       [](const fs::path& host) {
         // The file exists with exactly the recorded content "x", so only the fact that it is no
         // toolbar can reject it.
         WriteBytes(host / "supp/notes.txt", "x");
         WriteBytes(host / kRecord,
                    "Fenro installation record 1\r\npackage\tGearKit\r\ncreated\tsupp\\"
                    "notes.txt\tx\r\nend\r\n");
       },
       {"/uninstall"},
       255,
       "[Error]\nThe installation record Fenro\\GearKit\\Fenro_Installed.txt is damaged. "
       "Nothing was changed.\n"},
      {"record whose earlier text is the package's own line",
       [](const fs::path& host) {
         // The earlier text equals the package's own line, so "restoring" it would put the
         // package's line back.
         WriteBytes(host / kRecord,
                    "Fenro installation record 1\r\npackage\tGearKit\r\nreplaced\tGearDraw\t"
                    "GearDraw,$load Fenro\\GearKit\\GearDraw.zrm\t"
                    "GearDraw,$load Fenro\\GearKit\\GearDraw.zrm\r\nend\r\n");
       },
       {"/uninstall"},
       255,
       "[Error]\nThe installation record Fenro\\GearKit\\Fenro_Installed.txt is damaged. "
       "Nothing was changed.\n"},
      {"no description and no name",
       [](const fs::path& host) { fs::remove(host / kDescription); },
       {"/uninstall"},
       255,
       "[Error]\nNo package to remove.\nGive its name as /uninstall=<package>, or keep the "
       "installation description.\n"},
  };
  // Each case starts from a fresh host, so one case's changes cannot reach the next.
  for (const Case& test : cases) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    // The uninstall reads no prompts: their texts are the install's.
    fs::remove(host / "temp/Fenro_Installer_Prompts.tmp");
    // The registry holds a GearKit line no install wrote, an LF ending and an unterminated last
    // line, so any rewrite of it would change its bytes and fail the tree check.
    WriteBytes(host / "zrCommands", "GearKit,mine\nx,y");  // not as an install writes it
    test.make(host);
    // The snapshot includes the case's own changes; the run must leave all of it byte for byte.
    const Tree before = ReadTree(host);

    const InstallerRun run = RunInstaller(host, RLIM_INFINITY, test.arguments);

    EXPECT_EQ(run.status, test.status) << test.what;
    // Every closing message ends with the prompt to press Enter.
    EXPECT_EQ(LastMessage(run.output), test.message + "Press Enter to continue...\n") << test.what;
    // The whole tree must be unchanged, including the installer and the description.
    EXPECT_EQ(ReadTree(host), before) << test.what;
  }
}

// A file that cannot be changed is named, everything else is taken back, and
// the record keeps what is left: the next run, once the file can be changed,
// ends the work.
TEST(UninstallTest, FileThatCannotBeChangedIsNamedAndLeftForTheNextRun) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  const Tree before = ReadTree(host);
  // Taken before the install, for the final round-trip check after the second run.
  const std::string written_back = RegistryWrittenBack(host / "zrCommands");
  ASSERT_EQ(RunInstaller(host).status, 0);
  // Both a registry and a toolbar that cannot be written, so the message must name two files.
  SetReadOnly(host / "zrCommands", true);
  SetReadOnly(host / "supp/Drawing.t", true);
  // Kept to show that the first uninstall leaves the read-only registry untouched.
  const std::string installed_registry = ReadBytes(host / "zrCommands");

  const InstallerRun first = Uninstall(host);

  EXPECT_EQ(first.status, 255);
  // The files are listed registry first, then the toolbar, followed by the request to run the
  // removal again.
  EXPECT_EQ(LastMessage(first.output),
            "[Error]\nError writing File zrCommands\nError writing File supp\\Drawing.t\n"
            "The rest was removed. Run the removal again once these files can be changed.\n"
            "Press Enter to continue...\n");
  EXPECT_EQ(ReadBytes(host / "zrCommands"), installed_registry);
  // A file that could be changed was removed despite the two failures.
  EXPECT_FALSE(fs::exists(host / "supp/Fenro Sheets.t"));
  const std::string record = ReadBytes(host / kRecord);
  // The record now leaves out the work already done, so the next run does not look for Fenro
  // Sheets.t.
  EXPECT_EQ(record.find("Fenro Sheets"), std::string::npos) << record;

  // Once the files are writable again, a second uninstall finishes the work and the host matches
  // its state before the install.
  SetReadOnly(host / "zrCommands", false);
  SetReadOnly(host / "supp/Drawing.t", false);
  EXPECT_EQ(Uninstall(host).status, 0);
  ExpectAsBefore(before, written_back, host, "second run");
}

// A file the uninstall must read and cannot is named as unread, and nothing
// of it changes.
TEST(UninstallTest, FileThatCannotBeReadIsNamed) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  ASSERT_EQ(RunInstaller(host).status, 0);
  fs::remove(host / "supp/Drawing.t");
  // Drawing.t is replaced by a link to a file that cannot be read.
  fs::create_symlink("/proc/self/mem", host / "supp/Drawing.t");  // every read fails
  fs::remove(host / "zrCommands");
  // The registry becomes a FIFO with mode 0644; ASSERT stops the test if it cannot be made.
  ASSERT_EQ(mkfifo((host / "zrCommands").c_str(), 0644), 0);

  const InstallerRun run = Uninstall(host);

  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(LastMessage(run.output),
            "[Error]\nError reading File zrCommands\nError reading File supp\\Drawing.t\n"
            "The rest was removed. Run the removal again once these files can be changed.\n"
            "Press Enter to continue...\n");
  // Work that does not depend on the two unread files is still done.
  EXPECT_FALSE(fs::exists(host / "supp/Fenro Sheets.t"));
  // The FIFO must stay a FIFO: the uninstall wrote nothing in place of a file it could not read.
  EXPECT_TRUE(fs::is_fifo(host / "zrCommands"));
}

// The install's record is written ahead of the registry; one that cannot be
// written stops the install before anything changes (a line replaced without
// its record could never be restored), naming the record; the installer stays
// for another try.
TEST(UninstallTest, RecordThatCannotBeWrittenStopsTheInstallBeforeAnythingChanges) {
  struct Case {
    // `make` makes the record's path unwritable in one way; `record` is the path the error must
    // name, with backslashes.
    const char* what;
    std::function<void(const fs::path& host)> make;
    std::string record;
  };
  const Case cases[] = {
      {"Fenro is a file", [](const fs::path& host) { WriteBytes(host / "Fenro", "x"); },
       "Fenro\\GearKit\\Fenro_Installed.txt"},
      {"the package's folder is a file",
       [](const fs::path& host) { WriteBytes(host / "Fenro/GearKit", "x"); },
       "Fenro\\GearKit\\Fenro_Installed.txt"},
      {"a package name no folder may have",
       [](const fs::path& host) { SetItems(host, "COM1\r\nGearDraw\r\n"); },
       "Fenro\\COM1\\Fenro_Installed.txt"},
      {"a damaged record", [](const fs::path& host) { WriteBytes(host / kRecord, "damaged"); },
       "Fenro\\GearKit\\Fenro_Installed.txt"},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    test.make(host);
    // The snapshot includes the obstacle; the install must leave it, and everything else, as it
    // is.
    const Tree before = ReadTree(host);

    const InstallerRun run = RunInstaller(host);

    // This is an install, not an uninstall: without a record it must stop with 255.
    EXPECT_EQ(run.status, 255) << test.what;
    // Even with the package name COM1 the message names that package's record path.
    EXPECT_EQ(LastMessage(run.output), ErrorMessage("Error writing File " + test.record))
        << test.what;
    // Nothing changed, so the installer file is still in the tree for another try.
    EXPECT_EQ(ReadTree(host), before) << test.what;
  }
}

// What the record must hold when a run did not end as it should: a later
// install that fails after it wrote the record ahead keeps the earlier
// install's lines; empty record folders a stopped run left count as made; a
// button a stopped install appended before it recorded it is recorded by the
// next install.
TEST(UninstallTest, RecordHoldsWhatStoppedAndFailedRunsLeft) {
  {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    ASSERT_EQ(RunInstaller(host).status, 0);
    const std::string record = ReadBytes(host / kRecord);
    // The new item GearNew means the second install must add a line; with the registry read-only,
    // that install fails.
    SetItems(host, "GearKit\r\nGearDraw\r\nGearTable\r\nGearNew\r\n");
    SetReadOnly(host / "zrCommands", true);

    EXPECT_EQ(RunInstaller(host).status, 255) << "a second install, the registry read-only";
    // The second install wrote its record before touching the registry, yet the record must still
    // hold exactly the first install's lines.
    EXPECT_EQ(ReadBytes(host / kRecord), record) << "the first install's record";
  }
  {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    // An empty record folder, as a stopped run might leave, exists before the install.
    fs::create_directories(host / "Fenro/GearKit");
    ASSERT_EQ(RunInstaller(host).status, 0);

    EXPECT_EQ(RunInstaller(host, RLIM_INFINITY, {"/uninstall"}).status, 0);
    // The removal treats that folder as made by the install and removes Fenro entirely.
    EXPECT_FALSE(fs::exists(host / "Fenro")) << "record folders a stopped run left";
  }
  {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    ASSERT_EQ(RunInstaller(host).status, 0);
    std::string record = ReadBytes(host / kRecord);
    const std::string appended = "appended\tsupp\\Drawing.t\t";
    const auto line = record.find(appended);
    ASSERT_NE(line, std::string::npos) << record;
    // Erases the record's "appended" line from its start through its CRLF: the length is the
    // CRLF's position + 2 − the line's start.
    record.erase(line, record.find("\r\n", line) + 2 - line);
    WriteBytes(host / kRecord, record);

    // The host already has the appended button; a new install must record it again.
    EXPECT_EQ(RunInstaller(host).status, 0);
    EXPECT_NE(ReadBytes(host / kRecord).find(appended), std::string::npos)
        << "a button appended before it was recorded";
  }
}

// Without the folder temp, which held the inputs of the install, the
// uninstall makes it for its lock and removes it again.
TEST(UninstallTest, UninstallWithoutTempMakesItForTheLockAndRemovesIt) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  const Tree before = ReadTree(host);
  ASSERT_EQ(RunInstaller(host).status, 0);
  // The whole folder temp goes, including the description, so the package must be named.
  fs::remove_all(host / "temp");

  EXPECT_EQ(RunInstaller(host, RLIM_INFINITY, {"/uninstall=GearKit"}).status, 0);
  Tree expected = before;
  // The uninstall removes the temp it made for its lock, so nothing under temp and no installer
  // file is expected afterwards.
  std::erase_if(expected, [](const auto& entry) {
    return entry.first.starts_with("temp") || entry.first == "FenroAutoInstaller.exe";
  });
  EXPECT_EQ(ReadTree(host), expected);
}

// An item given twice is written twice by the install, and both lines go.
TEST(UninstallTest, ItemGivenTwiceIsTakenBackEveryTime) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  // GearTable is given twice, so the install writes its line twice.
  SetItems(host, "GearKit\r\nGearDraw\r\nGearTable\r\nGearTable\r\n");
  const std::string registry = ReadBytes(host / "zrCommands");
  ASSERT_EQ(RunInstaller(host).status, 0);
  const std::string installed = ReadBytes(host / "zrCommands");
  // The first and last positions of "GearTable" differ only if the name occurs at least twice.
  ASSERT_NE(installed.find("GearTable"), installed.rfind("GearTable")) << installed;

  EXPECT_EQ(RunInstaller(host, RLIM_INFINITY, {"/uninstall"}).status, 0);
  // The registry must match byte for byte, so both lines went and nothing else changed.
  EXPECT_EQ(ReadBytes(host / "zrCommands"), registry);
}

TEST(UninstallTest, InstallThatChangesNothingWritesNoRecord) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  ASSERT_EQ(RunInstaller(host).status, 0);
  const std::string record = ReadBytes(host / kRecord);
  // The record is made read-only, so a second install that wrote it would fail.
  SetReadOnly(host / kRecord, true);  // a write would fail

  // Status 0 and an identical record show that an install with nothing to change did not write the
  // record.
  EXPECT_EQ(RunInstaller(host).status, 0);
  EXPECT_EQ(ReadBytes(host / kRecord), record);
}

// On a full disk the uninstall leaves every file old or new, never half, and
// says so unless it did all its work.
TEST(UninstallTest, FullDiskLeavesEveryFileOldOrNew) {
  ScopedTempDir dir;
  // The installed host is made once and serves as the template copied for each limit.
  const fs::path installed = dir.path() / "installed";
  PrepareScenarioHost(kCompleteRun, installed);
  const Tree before = ReadTree(installed);
  ASSERT_EQ(RunInstaller(installed).status, 0);
  // `old` is the installed state and `before` is the state the uninstall aims for, so each file
  // must equal one or the other.
  const Tree old = ReadTree(installed);
  int completed = 0;
  // Limits 0, 37, …, 1295 give 36 runs, each on a fresh copy.
  for (rlim_t limit = 0; limit <= 1300; limit += 37) {
    const fs::path host = dir.path() / ("limit" + std::to_string(limit));
    fs::copy(installed, host, fs::copy_options::recursive);
    const InstallerRun run = Uninstall(host, limit);
    const Tree actual = ReadTree(host);
    const std::string label = "limit " + std::to_string(limit);
    // Only files present after the run are checked for being whole; the record is exempt, as it
    // may shrink to what is left.
    for (const auto& [path, bytes] : actual) {
      const bool as_old = old.count(path) && old.at(path) == bytes;
      const bool as_new = before.count(path) && before.at(path) == bytes;
      EXPECT_TRUE(as_old || as_new || path == kRecord) << label << ": " << path;
    }
    // A run that ends with 0 must have removed the Fenro folder; any other run must end with 255.
    if (run.status == 0) {
      ++completed;
      EXPECT_FALSE(fs::exists(host / "Fenro")) << label;
    } else {
      EXPECT_EQ(run.status, 255) << label;
    }
  }
  // At least one limit must be high enough for the removal to finish.
  EXPECT_GT(completed, 0);
}

// A toolbar of the record that is now a link out of the host is not written
// through: named, and the file outside stays as it is.
TEST(UninstallTest, ToolbarLinkedOutsideSinceIsNotWrittenThrough) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  ASSERT_EQ(RunInstaller(host).status, 0);
  fs::create_directories(dir.path() / "outside");
  // The toolbar moves outside the host, and an absolute link takes its place in supp.
  fs::rename(host / "supp/Drawing.t", dir.path() / "outside/Drawing.t");
  fs::create_symlink(dir.path() / "outside/Drawing.t", host / "supp/Drawing.t");
  const std::string outside = ReadBytes(dir.path() / "outside/Drawing.t");

  const InstallerRun run = Uninstall(host);

  EXPECT_EQ(run.status, 255);
  // The uninstall must name the linked toolbar as not written.
  EXPECT_NE(LastMessage(run.output).find("Error writing File supp\\Drawing.t"), std::string::npos);
  // The file outside keeps its bytes, so nothing was written through the link.
  EXPECT_EQ(ReadBytes(dir.path() / "outside/Drawing.t"), outside);
}

// An install and an uninstall at once: one runs after the other, whichever
// came first, never both at the same time.
TEST(UninstallTest, InstallAndUninstallAtOnceRunOneAfterTheOther) {
  // Which run takes the lock first varies, so five attempts cover both orders.
  for (int attempt = 0; attempt < 5; ++attempt) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    const Tree before = ReadTree(host);
    const std::string written_back = RegistryWrittenBack(host / "zrCommands");
    ASSERT_EQ(RunInstaller(host).status, 0);
    const Tree installed = ReadTree(host);

    // Starts an install on the installed host without waiting, its output going to install.out, so
    // it overlaps the uninstall below.
    const pid_t install = StartInstaller(host, dir.path() / "install.out");
    const InstallerRun uninstall = Uninstall(host);
    // Both runs must end with 0: the run that waits still succeeds.
    EXPECT_EQ(WaitForInstaller(install), 0);
    EXPECT_EQ(uninstall.status, 0);

    // Uninstalled last: as before; installed last: as installed.
    const Tree actual = ReadTree(host);
    // The record shows which run came last: without it the uninstall ran last, and with it the
    // install did.
    if (actual.count(kRecord) == 0) {
      ExpectAsBefore(before, written_back, host, "uninstalled last");
    } else {
      Tree expected = installed;
      // The install's list file may differ from run to run, so it is left out of both trees.
      expected.erase("temp/Fenro_tbList.tmp");
      Tree now = actual;
      now.erase("temp/Fenro_tbList.tmp");
      EXPECT_EQ(now, expected);
    }
  }
}

namespace {

// Installs the package `package` with the items after it into the host.
InstallerRun InstallPackage(const fs::path& host, const std::string& package,
                            const std::string& items = "GearDraw\r\n") {
  // The first item names the package; `items` lists what it installs.
  SetItems(host, package + "\r\n" + items);
  // Runs quietly with no file-size limit.
  return RunInstaller(host, RLIM_INFINITY, {"/quiet"});
}

InstallerRun RemovePackage(const fs::path& host, const std::string& package) {
  // Names the package with "/uninstall=", so the description's package is not used.
  return RunInstaller(host, RLIM_INFINITY, {"/uninstall=" + package});
}

// The registry's lines, line ends aside.
std::string RegistryLines(const fs::path& host) {
  // Compared through WithCrLf, as ExpectAsBefore does, so only lines count.
  return WithCrLf(ReadBytes(host / "zrCommands"));
}

}  // namespace

// The ways several packages, installed, upgraded and removed in any order with
// the user editing between, once lost lines or acted on records they should
// not: each case's steps, and the host and the last run's status and message
// as the rule says. The fixture is the example host with the package GearKit
// installable; `base` is its registry, whose line GearDraw names OldGear.
TEST(UninstallTest, PackagesInAnyOrderLeaveTheHostAsIfTheRemovedOneHadNeverRun) {
  // The base registry's line for GearDraw, which names OldGear.
  const std::string old_gear = "GearDraw,$load Fenro\\OldGear\\GearDraw.zrm";
  // The line an install of `package` writes for the item GearDraw.
  const auto line_of = [](const std::string& package) {
    return "GearDraw,$load Fenro\\" + package + "\\GearDraw.zrm";
  };
  // Delta over the host's line, Gamma over Delta's, the user's line above,
  // Delta again over the user's line.
  const auto delta_gamma_users_line_delta_again = [&line_of](const fs::path& host) {
    InstallPackage(host, "Delta");
    InstallPackage(host, "Gamma");
    // The user's line goes directly above Gamma's line.
    ReplaceIn(host / "zrCommands", line_of("Gamma"), "GearDraw,$above\r\n" + line_of("Gamma"));
    // Delta's second install goes over the user's line, so Delta and Gamma both hold lines.
    InstallPackage(host, "Delta");
  };
  // Once both are removed: the user's line, and below it the host's.
  const auto users_line_and_the_hosts = [&old_gear](const fs::path& host, const std::string& base) {
    // After both removals, the user's line stands above the host's line.
    std::string expected = base;
    expected.replace(expected.find(old_gear), old_gear.size(), "GearDraw,$above\r\n" + old_gear);
    EXPECT_EQ(RegistryLines(host), expected);
    EXPECT_FALSE(fs::exists(host / "Fenro"));
  };
  struct Case {
    // `steps` builds the history and returns its last run; `message_part` must occur in that run's
    // output, and `expect` gets the registry's base lines.
    const char* what;
    // Runs the case's steps; returns the last run.
    std::function<InstallerRun(const fs::path& host)> steps;
    int status;
    std::string message_part;  // in the last run's output
    std::function<void(const fs::path& host, const std::string& base)> expect;
  };
  const Case cases[] = {
      {"1. the package's name given again as an item",
       [](const fs::path& host) {
         // GearKit is also an item, so 2 lines go and only the replaced GearDraw line returns.
         InstallPackage(host, "GearKit", "GearDraw\r\nGearKit\r\n");
         return RemovePackage(host, "GearKit");
       },
       0, "Command lines removed: 2, restored: 1.",
       [](const fs::path& host, const std::string& base) { EXPECT_EQ(RegistryLines(host), base); }},
      {"2. A, B, A again, then A removed: B keeps its line, and then B's removal brings back "
       "what stood before both",
       [&](const fs::path& host) {
         InstallPackage(host, "Alpha");
         InstallPackage(host, "Beta");
         InstallPackage(host, "Alpha");
         RemovePackage(host, "Alpha");
         // After Alpha's removal, Beta's line is still there.
         EXPECT_NE(RegistryLines(host).find(line_of("Beta")), std::string::npos);
         return RemovePackage(host, "Beta");
       },
       0, "",
       [](const fs::path& host, const std::string& base) {
         EXPECT_EQ(RegistryLines(host), base);
         EXPECT_FALSE(fs::exists(host / "Fenro"));
       }},
      {"3. the user's edit between two installs of the package comes back",
       [&](const fs::path& host) {
         InstallPackage(host, "Alpha");
         // The user edits Alpha's line, and the second install replaces that edit.
         ReplaceIn(host / "zrCommands", line_of("Alpha"), "GearDraw,$mine");
         InstallPackage(host, "Alpha");
         return RemovePackage(host, "Alpha");
       },
       0, "restored: 1",
       [&](const fs::path& host, const std::string& base) {
         std::string expected = base;
         expected.replace(expected.find(old_gear), old_gear.size(), "GearDraw,$mine");
         // The removal brings back the user's edit, not the host's old line.
         EXPECT_EQ(RegistryLines(host), expected);
       }},
      {"4. A, then B over A's line, removed A then B: nothing of A comes back, A's toolbar "
       "goes with B's button",
       [](const fs::path& host) {
         InstallPackage(host, "Alpha");
         InstallPackage(host, "Beta");
         RemovePackage(host, "Alpha");
         return RemovePackage(host, "Beta");
       },
       0, "",
       [](const fs::path& host, const std::string& base) {
         EXPECT_EQ(RegistryLines(host), base);
         // supp equals the base host's, so A's toolbar went along with B's button.
         EXPECT_EQ(ReadTree(host / "supp"), ReadTree(kBaseHost / "supp"));
         EXPECT_FALSE(fs::exists(host / "Fenro"));
       }},
      {"6. a record shipped by the package's author is not carried forward: the install "
       "records what it replaces now",
       [&](const fs::path& host) {
         // The record already lies at Alpha's path before the install and claims "$author" as the
         // earlier text.
         WriteBytes(host / "Fenro/Alpha/Fenro_Installed.txt",
                    "Fenro installation record 1\r\npackage\tAlpha\r\nreplaced\tGearDraw\t" +
                        line_of("Alpha") + "\tGearDraw,$author\r\nend\r\n");
         InstallPackage(host, "Alpha");
         // The removal restores the host's actual line, so the install recorded what it really
         // replaced.
         return RemovePackage(host, "Alpha");
       },
       0, "",
       [](const fs::path& host, const std::string& base) { EXPECT_EQ(RegistryLines(host), base); }},
      {"8. Fenro a file: the package's lines go, as on Windows",
       [](const fs::path& host) {
         InstallPackage(host, "Alpha");
         fs::remove_all(host / "Fenro");
         // With a file named Fenro and no record, the package's lines are still found by their
         // form and removed.
         WriteBytes(host / "Fenro", "a file");
         return RemovePackage(host, "Alpha");
       },
       0, "Command lines removed: 2",
       [](const fs::path& host, const std::string&) {
         EXPECT_EQ(RegistryLines(host).find("Alpha"), std::string::npos);
       }},
      {"8. supp a file: no toolbar to read, the rest is removed",
       [](const fs::path& host) {
         InstallPackage(host, "Alpha");
         fs::remove_all(host / "supp");
         // supp becomes a file, so no toolbar can be read; the registry is still put back.
         WriteBytes(host / "supp", "a file");
         return RemovePackage(host, "Alpha");
       },
       0, "Command lines removed: 1, restored: 1.",
       [](const fs::path& host, const std::string& base) {
         EXPECT_EQ(RegistryLines(host), base);
         EXPECT_FALSE(fs::exists(host / "Fenro"));
       }},
      {"8. a package named in another letter case is the same package",
       [](const fs::path& host) {
         InstallPackage(host, "GearKit");
         // The lower-case name adds GearTable to the same package.
         InstallPackage(host, "gearkit", "GearDraw\r\nGearTable\r\n");
         // The removal in upper case removes both installs, and the message uses the stored name,
         // "GearKit".
         return RemovePackage(host, "GEARKIT");
       },
       0, "The package \"GearKit\" was removed.",
       [](const fs::path& host, const std::string& base) {
         EXPECT_EQ(RegistryLines(host), base);
         EXPECT_FALSE(fs::exists(host / "Fenro"));
       }},
      {"9. empty record folders and scratch files a stopped run left go",
       [](const fs::path& host) {
         InstallPackage(host, "GearKit");
         // The record goes, but its folder stays empty; the scratch files stand for halves a
         // stopped run left.
         fs::remove(host / kRecord);
         for (const char* scratch : {"zrCommands.fenro-scratch", "supp/Drawing.t.fenro-scratch",
                                     "Fenro/GearKit/Fenro_Installed.txt.fenro-scratch"}) {
           WriteBytes(host / scratch, "half");
         }
         return RemovePackage(host, "GearKit");
       },
       0, "",
       [](const fs::path& host, const std::string&) {
         EXPECT_FALSE(fs::exists(host / "Fenro"));
         EXPECT_FALSE(fs::exists(host / "zrCommands.fenro-scratch"));
         EXPECT_FALSE(fs::exists(host / "supp/Drawing.t.fenro-scratch"));
       }},
      {"9. a button a stopped removal cut already is not reported as changed",
       [](const fs::path& host) {
         const std::string drawing = ReadBytes(host / "supp/Drawing.t");
         InstallPackage(host, "GearKit");
         // Drawing.t is put back as before the install, as if a stopped removal had already cut
         // the block.
         WriteBytes(host / "supp/Drawing.t", drawing);
         return RemovePackage(host, "GearKit");
       },
       0, "Buttons removed: 0",
       [](const fs::path& host, const std::string& base) { EXPECT_EQ(RegistryLines(host), base); }},
      {"9. a user's line of the item's name above the package's line: the package's line goes",
       [&](const fs::path& host) {
         InstallPackage(host, "GearKit");
         // The user's line of the same name sits directly above the package's line.
         ReplaceIn(host / "zrCommands", line_of("GearKit"),
                   "GearDraw,$mine\r\n" + line_of("GearKit"));
         return RemovePackage(host, "GearKit");
       },
       0, "restored: 1",
       [&](const fs::path& host, const std::string& base) {
         std::string expected = base;
         expected.replace(expected.find(old_gear), old_gear.size(),
                          "GearDraw,$mine\r\n" + old_gear);
         EXPECT_EQ(RegistryLines(host), expected);
       }},
      {"9. an item given twice: the package's second line, below another package's line of "
       "that name, is left to that package",
       [&](const fs::path& host) {
         InstallPackage(host, "GearKit");
         // Other puts no button on the toolbars: only the registry is in play.
         ReplaceIn(host / kDescription, "Y\r\nN\r\nY\r\nN\r\n", "N\r\nN\r\nN\r\nN\r\n");
         // Other installs over GearKit's GearDraw line.
         InstallPackage(host, "Other");
         WriteBytes(host / "zrCommands",
                    ReadBytes(host / "zrCommands") + line_of("GearKit") + "\r\n");
         return RemovePackage(host, "GearKit");
       },
       0, "",
       [&](const fs::path& host, const std::string& base) {
         std::string expected = base;
         expected.replace(expected.find(old_gear), old_gear.size(), line_of("Other"));
         // The expected registry holds Other's two lines and no line of GearKit.
         EXPECT_EQ(RegistryLines(host), expected + "Other,$load Fenro\\Other\\Other.zrm\r\n");
       }},
      {"9. the user's own line the install replaced, put back by the user: no change since",
       [&](const fs::path& host) {
         // The host's line is first replaced by one of the user's own, which the install then
         // replaces in turn.
         ReplaceIn(host / "zrCommands", old_gear, "GearDraw,the user's own");
         InstallPackage(host, "GearKit");
         // The user puts back the same text, so the removal removes 1 line and restores none.
         ReplaceIn(host / "zrCommands", line_of("GearKit"), "GearDraw,the user's own");
         return RemovePackage(host, "GearKit");
       },
       0, "Command lines removed: 1, restored: 0.",
       [&](const fs::path& host, const std::string& base) {
         std::string expected = base;
         expected.replace(expected.find(old_gear), old_gear.size(), "GearDraw,the user's own");
         EXPECT_EQ(RegistryLines(host), expected);
       }},
      {"10. the user's line above, the package installed again over it, the lower line "
       "edited: the user's line comes back above the edit",
       [&](const fs::path& host) {
         InstallPackage(host, "Alpha");
         ReplaceIn(host / "zrCommands", line_of("Alpha"), "GearDraw,$above\r\n" + line_of("Alpha"));
         InstallPackage(host, "Alpha");
         // After the second install the package's line stands twice in a row; the lower one is
         // then edited.
         const std::string twice = line_of("Alpha") + "\r\n" + line_of("Alpha");
         ReplaceIn(host / "zrCommands", twice, line_of("Alpha") + "\r\nGearDraw,$edited");
         return RemovePackage(host, "Alpha");
       },
       0, "Kept as others changed it after the installation:\nzrCommands: the line GearDraw",
       [&](const fs::path& host, const std::string& base) {
         std::string expected = base;
         // The user's line comes back above the edit, and the edit is reported as kept.
         expected.replace(expected.find(old_gear), old_gear.size(),
                          "GearDraw,$above\r\nGearDraw,$edited");
         EXPECT_EQ(RegistryLines(host), expected);
       }},
      {"10. D, G over D's line, the user's line above, D again over it: G's removal gives D "
       "its line back, D's then the user's line and the host's",
       [&](const fs::path& host) {
         // The expected registry is computed before the steps: Delta's GearDraw line twice where
         // the host's line was.
         std::string expected = RegistryLines(host);
         expected.replace(expected.find(old_gear), old_gear.size(),
                          line_of("Delta") + "\r\n" + line_of("Delta"));
         delta_gamma_users_line_delta_again(host);
         RemovePackage(host, "Gamma");
         // Once Gamma goes, Delta holds both lines plus its own Delta line.
         EXPECT_EQ(RegistryLines(host), expected + "Delta,$load Fenro\\Delta\\Delta.zrm\r\n");
         return RemovePackage(host, "Delta");
       },
       0, "restored: 2", users_line_and_the_hosts},
      {"10. as before, D removed first: G takes over the host's line, and its removal brings "
       "it back below the user's",
       [&](const fs::path& host) {
         delta_gamma_users_line_delta_again(host);
         RemovePackage(host, "Delta");
         // Delta went first, so Gamma's removal must put the user's line and the host's line back
         // in order.
         return RemovePackage(host, "Gamma");
       },
       0, "restored: 1", users_line_and_the_hosts},
      {"9. the block the install appended is cut, not a copy of it the user put higher up",
       [](const fs::path& host) {
         const std::string before = ReadBytes(host / "supp/Drawing.t");
         InstallPackage(host, "GearKit");
         const std::string installed = ReadBytes(host / "supp/Drawing.t");
         const std::string block = installed.substr(before.size());
         // The position just after the first CRLF, where the copy of the block goes.
         const std::size_t second_line = installed.find("\r\n") + 2;
         WriteBytes(host / "supp/Drawing.t",
                    installed.substr(0, second_line) + block + installed.substr(second_line));
         return RemovePackage(host, "GearKit");
       },
       0, "Buttons removed: 1",
       [](const fs::path& host, const std::string&) {
         const std::string before = ReadBytes(kBaseHost / "supp/Drawing.t");
         const std::size_t second_line = before.find("\r\n") + 2;
         const std::string block =
             "\r\n#ITEM 50\r\nITEM=button\r\nicon=GearKit.bmp\r\n"
             "command=!GearKit\r\nhint=Draw a gear wheel from a few "
             "dimensions\r\n";
         // Only the appended block is cut; the copy higher up stays where the user put it.
         EXPECT_EQ(ReadBytes(host / "supp/Drawing.t"),
                   before.substr(0, second_line) + block + before.substr(second_line));
       }},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    // Read before any step, so `base` is the untouched registry.
    const std::string base = RegistryLines(host);

    const InstallerRun last = test.steps(host);

    EXPECT_EQ(last.status, test.status) << test.what << "\n" << last.output;
    // An empty `message_part` is found at position 0, so those cases check no text.
    EXPECT_NE(last.output.find(test.message_part), std::string::npos) << test.what << "\n"
                                                                      << last.output;
    // Unless the case expects a "Kept" section, the output must not contain one.
    if (test.message_part.find("Kept as others changed") == std::string::npos) {
      EXPECT_EQ(last.output.find("Kept as others changed"), std::string::npos) << test.what << "\n"
                                                                               << last.output;
    }
    test.expect(host, base);
  }
}

namespace {

// A host's own toolbar of target 2, shaped as a new toolbar is, and the block
// an install of GearKit appends.
const std::string kToolsHeader =
    "# target=2\r\n######################################################################\r\n"
    "MENU=Tools\r\nclass=user\r\n";
// The block an install of GearKit appends to a toolbar, starting with an empty line.
const std::string kGearKitBlock =
    "\r\n#ITEM 50\r\nITEM=button\r\nicon=GearKit.bmp\r\ncommand=!GearKit\r\n"
    "hint=Draw a gear wheel from a few dimensions\r\n";
// The line an install of GearKit writes for the item "line".
const std::string kGearKitLine = "line,$load Fenro\\GearKit\\line.zrm";
// A new toolbar's button for GearKit with the hint "mine", numbered 0.
const std::string kGearKitNewButton =
    "\r\n#ITEM 0\r\nITEM=button\r\nicon=GearKit.bmp\r\ncommand=!GearKit\r\nhint=mine\r\n";

// Replaces the first `from` in `bytes` with `to`.
void ReplaceFirst(std::string& bytes, const std::string& from, const std::string& to) {
  const std::size_t at = bytes.find(from);
  // An ASSERT in a void function ends only this function, not the test.
  ASSERT_NE(at, std::string::npos) << from;
  bytes.replace(at, from.size(), to);
}

// GearKit installed with the item "line", a line of the user's added above
// its line, and GearKit installed again: two lines of the name are GearKit's.
void AddLineAboveAndInstallAgain(const fs::path& host) {
  InstallPackage(host, "GearKit", "line\r\n");
  // The user's line is inserted directly above GearKit's line.
  ReplaceIn(host / "zrCommands", kGearKitLine, "line,user above\r\n" + kGearKitLine);
  // The second install goes over the user's line, so two lines of that name are GearKit's.
  InstallPackage(host, "GearKit", "line\r\n");
}

// The registry of the host `before` with `line` above its line "line,$line".
std::string WithLineAbove(const Tree& before, const std::string& line) {
  std::string expected = before.at("zrCommands");
  // The first "line,$line" is the host's line, which the removals must give back below the user's
  // line.
  ReplaceFirst(expected, "line,$line", line + "\r\nline,$line");
  return expected;
}

// The toolbars of a host's tree, by name in supp.
Tree ToolbarsOf(const Tree& host) {
  Tree toolbars;
  for (const auto& [path, bytes] : host) {
    if (path.starts_with("supp/")) {
      // Removing the first 5 characters ("supp/") turns "supp/Drawing.t" into "Drawing.t".
      toolbars[path.substr(5)] = bytes;
    }
  }
  return toolbars;
}

}  // namespace

// Histories hosts really have, each a case that once went wrong: the removal
// leaves the host as it would be had the package's installs never run, or
// stops before it changes anything and says why.
TEST(UninstallTest, HistoriesHostsReallyHave) {
  struct Case {
    const char* what;
    // Builds the history on the complete-run host; returns the last run.
    std::function<InstallerRun(const fs::path& host)> steps;
    int status;
    std::string message_part;  // in the last run's output
    // What must hold after it, given the host as it was before any step.
    std::function<void(const fs::path& host, const Tree& before)> expect;
  };
  // Shared by reference with the cases' lambdas; each case that checks it sets it in its own
  // steps, just before its last run.
  Tree before_last;  // the host before the last run, where a step keeps it
  const Case cases[] = {
      {"4. two folders naming the package in letter case (a case-sensitive file system): the "
       "removal refuses before it changes anything",
       [&](const fs::path& host) {
         InstallPackage(host, "GearKit");
         fs::create_directories(host / "Fenro/gearkit");
         // The snapshot includes both folders, which the refused removal must leave.
         before_last = ReadTree(host);
         const fs::path log = host.parent_path() / "removal.log";
         // The log is written outside the host, so it does not enter the tree comparison.
         const InstallerRun run =
             RunInstaller(host, RLIM_INFINITY, {"/uninstall=gearkit", "/log=" + log.string()});
         EXPECT_NE(ReadBytes(log).find("reason: Fenro\\GearKit and Fenro\\gearkit: two folders "
                                       "for one package, named alike but for letter case; keep "
                                       "one of them\r\n"),
                   std::string::npos)
             << ReadBytes(log);
         return run;
       },
       255, "Error reading File Fenro\\gearkit\\Fenro_Installed.txt",
       [&](const fs::path& host, const Tree&) { EXPECT_EQ(ReadTree(host), before_last); }},
      {"4. the packages' folder renamed in letter case (a case-sensitive file system): the "
       "removal refuses before it changes anything",
       [&](const fs::path& host) {
         InstallPackage(host, "GearKit");
         // Fenro's name changes only in letter case, which a case-sensitive file system keeps as a
         // different folder.
         fs::rename(host / "Fenro", host / "fenro");
         before_last = ReadTree(host);
         return RemovePackage(host, "GearKit");
       },
       255, "Error reading File Fenro\\GearKit\\Fenro_Installed.txt",
       [&](const fs::path& host, const Tree&) { EXPECT_EQ(ReadTree(host), before_last); }},
      {"4. the same, and another package installed since, in a new Fenro beside it: the removal "
       "refuses all the same, both folders named",
       [&](const fs::path& host) {
         InstallPackage(host, "GearKit");
         fs::rename(host / "Fenro", host / "fenro");
         // Other's install makes a new Fenro next to fenro.
         InstallPackage(host, "Other");
         before_last = ReadTree(host);
         const fs::path log = host.parent_path() / "removal.log";
         const InstallerRun run =
             RunInstaller(host, RLIM_INFINITY, {"/uninstall=GearKit", "/log=" + log.string()});
         EXPECT_NE(ReadBytes(log).find("reason: fenro and Fenro: the packages' folder in two "
                                       "letter cases, GearKit's in fenro; keep one of them\r\n"),
                   std::string::npos)
             << ReadBytes(log);
         return run;
       },
       255, "Error reading File Fenro\\GearKit\\Fenro_Installed.txt",
       [&](const fs::path& host, const Tree&) { EXPECT_EQ(ReadTree(host), before_last); }},
      {"5. another package's record that must take over a line is damaged: the removal stops "
       "before it changes anything",
       [&](const fs::path& host) {
         InstallPackage(host, "GearKit");
         InstallPackage(host, "Other");
         // GearKit's removal must hand a line to Other, and Other's record is damaged.
         WriteBytes(host / "Fenro/Other/Fenro_Installed.txt", "damaged");
         before_last = ReadTree(host);
         return RemovePackage(host, "GearKit");
       },
       255,
       "The installation record Fenro\\Other\\Fenro_Installed.txt is damaged. Nothing was "
       "changed.",
       [&](const fs::path& host, const Tree&) { EXPECT_EQ(ReadTree(host), before_last); }},
      {"3. a line the user added above the package's before another install: the removal "
       "gives back both lines of the name",
       [](const fs::path& host) {
         AddLineAboveAndInstallAgain(host);
         return RemovePackage(host, "GearKit");
       },
       0, "Command lines removed: 1, restored: 2.",
       [](const fs::path& host, const Tree& before) {
         // Both lines of the name come back: the user's above the host's.
         EXPECT_EQ(ReadBytes(host / "zrCommands"), WithLineAbove(before, "line,user above"));
       }},
      {"3. the same, then the upper line set by the user: it stays, the lower comes back",
       [](const fs::path& host) {
         AddLineAboveAndInstallAgain(host);
         // The upper line, GearKit's, is replaced with the user's text, so it is kept and
         // reported.
         ReplaceIn(host / "zrCommands", kGearKitLine, "line,user set");
         return RemovePackage(host, "GearKit");
       },
       0, "zrCommands: the line line, changed since",
       [](const fs::path& host, const Tree& before) {
         EXPECT_EQ(ReadBytes(host / "zrCommands"), WithLineAbove(before, "line,user set"));
       }},
      {"3. another package's line above both: each removal takes back its own",
       [](const fs::path& host) {
         AddLineAboveAndInstallAgain(host);
         InstallPackage(host, "Other", "line\r\n");
         // GearKit goes first, then Other; each removal takes back only its own line.
         EXPECT_EQ(RemovePackage(host, "GearKit").status, 0);
         return RemovePackage(host, "Other");
       },
       0, "",
       [](const fs::path& host, const Tree& before) {
         EXPECT_EQ(ReadBytes(host / "zrCommands"), WithLineAbove(before, "line,user above"));
       }},
      {"1. a toolbar whose name ends in .T: its record is one the removal accepts",
       [](const fs::path& host) {
         // The host's toolbar is renamed with an upper-case extension before the install.
         fs::rename(host / "supp/Drawing.t", host / "supp/TableDim.T");
         EXPECT_EQ(InstallPackage(host, "GearKit").status, 0);
         // The record names TableDim.T, so the removal must accept the upper-case extension.
         EXPECT_NE(ReadBytes(host / kRecord).find("appended\tsupp\\TableDim.T"), std::string::npos);
         return RemovePackage(host, "GearKit");
       },
       0, "Buttons removed: 1, toolbars removed: 1.",
       [](const fs::path& host, const Tree& before) {
         Tree expected = ToolbarsOf(before);
         // Expected: the renamed toolbar holds Drawing.t's base bytes, and Drawing.t itself is
         // gone.
         expected["TableDim.T"] = expected.at("Drawing.t");
         expected.erase("Drawing.t");
         EXPECT_EQ(ReadTree(host / "supp"), expected);
         EXPECT_FALSE(fs::exists(host / "Fenro"));
       }},
      {"2. a host's own toolbar that held the package's button already stays, without it",
       [](const fs::path& host) {
         // The host's own toolbar already holds the package's block before the install.
         WriteBytes(host / "supp/Tools.t", kToolsHeader + "\r\n" + kGearKitBlock);
         InstallPackage(host, "GearKit");
         return RemovePackage(host, "GearKit");
       },
       0, "Buttons removed: 2, toolbars removed: 1.",
       [](const fs::path& host, const Tree&) {
         // Both buttons go, but the toolbar stays, keeping its header and an empty line.
         EXPECT_EQ(ReadBytes(host / "supp/Tools.t"), kToolsHeader + "\r\n");
       }},
      {"2. the same without a record",
       [](const fs::path& host) {
         WriteBytes(host / "supp/Tools.t", kToolsHeader + "\r\n" + kGearKitBlock);
         InstallPackage(host, "GearKit");
         fs::remove_all(host / "Fenro");
         return RemovePackage(host, "GearKit");
       },
       0, "Buttons removed: 2, toolbars removed: 1.",
       [](const fs::path& host, const Tree&) {
         EXPECT_EQ(ReadBytes(host / "supp/Tools.t"), kToolsHeader + "\r\n");
       }},
      {"2. a host's own toolbar of exactly a new toolbar's form, with a record: it stays",
       [](const fs::path& host) {
         // The host's own toolbar has exactly the form of a new toolbar with the package's button.
         WriteBytes(host / "supp/Tools.t", kToolsHeader + kGearKitNewButton);
         InstallPackage(host, "GearKit");
         return RemovePackage(host, "GearKit");
       },
       0, "Buttons removed: 1, toolbars removed: 1.",
       [](const fs::path& host, const Tree&) {
         // With a record, that toolbar is known as the host's and stays unchanged.
         EXPECT_EQ(ReadBytes(host / "supp/Tools.t"), kToolsHeader + kGearKitNewButton);
       }},
      {"2. the same without a record: exactly the package's new toolbar, it goes",
       [](const fs::path& host) {
         // Without a record, form is all the removal can go by, so this toolbar counts as the
         // package's and goes.
         WriteBytes(host / "supp/Tools.t", kToolsHeader + kGearKitNewButton);
         InstallPackage(host, "GearKit");
         fs::remove_all(host / "Fenro");
         return RemovePackage(host, "GearKit");
       },
       0, "Buttons removed: 1, toolbars removed: 2.",
       [](const fs::path& host, const Tree&) { EXPECT_FALSE(fs::exists(host / "supp/Tools.t")); }},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    // `before` is the host before any step; `expect` compares against it.
    const Tree before = ReadTree(host);

    const InstallerRun last = test.steps(host);

    EXPECT_EQ(last.status, test.status) << test.what << "\n" << last.output;
    // The output must contain the case's message part.
    EXPECT_NE(last.output.find(test.message_part), std::string::npos) << test.what << "\n"
                                                                      << last.output;
    test.expect(host, before);
  }
}

// A record folder left empty that cannot be removed (another program holds it,
// here made immutable) is named, the removal ends with -1 and asks to be run
// again, and a second removal, once the folder may go, finishes the work.
TEST(UninstallTest, FolderThatCannotBeRemovedIsNamedAndASecondRemovalFinishes) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  ASSERT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0);
  // Quoted in single quotes for the shell commands below.
  const std::string fenro = (host / "Fenro").string();
  // chattr +i makes the folder immutable; if it fails, the test is skipped.
  if (std::system(("chattr +i '" + fenro + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "needs root and a file system with immutable folders (chattr)";
  }

  const InstallerRun first = Uninstall(host);
  // The flag is cleared right after the first run, so the second run can remove the folder.
  std::system(("chattr -i '" + fenro + "'").c_str());

  // An exit code of -1 is seen by the parent as 255.
  EXPECT_EQ(first.status, 255);
  EXPECT_EQ(LastMessage(first.output),
            "[Error]\nError writing File Fenro\\GearKit\nThe rest was removed. Run the removal "
            "again once these files can be changed.\nPress Enter to continue...\n");
  // The package's folder remains, empty, while the record inside it is gone.
  EXPECT_TRUE(fs::is_directory(host / "Fenro/GearKit"));
  EXPECT_FALSE(fs::exists(host / kRecord));
  EXPECT_EQ(Uninstall(host).status, 0);
  EXPECT_FALSE(fs::exists(host / "Fenro"));
}

// A quiet run that ends with -1 says why in one line on standard error, where
// whoever started it looks: here a damaged record, for the removal and the
// status.
TEST(UninstallTest, QuietRunThatFailsSaysWhyOnStandardError) {
  // Runs the removal and the status check on a host with the same damaged record.
  for (const char* run : {"/uninstall", "/status"}) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    WriteBytes(host / kRecord, "damaged");
    // Runs in the host with stdin from /dev/null; stdout and stderr go to files in the parent
    // folder.
    const std::string command = "cd '" + host.string() + "' && " + FENRO_INSTALLER_PATH +
                                " /quiet " + run + " </dev/null >../output 2>../errors";

    // std::system returns a wait status, decoded below with WIFEXITED and WEXITSTATUS.
    const int status = std::system(command.c_str());

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << run;
    // A quiet run writes nothing to standard output.
    EXPECT_EQ(ReadBytes(dir.path() / "output"), "") << run;
    // The reason goes to standard error as one line, prefixed with the program's name.
    EXPECT_EQ(ReadBytes(dir.path() / "errors"),
              "FenroInstaller: The installation record Fenro\\GearKit\\Fenro_Installed.txt is "
              "damaged. Nothing was changed.\n")
        << run;
  }
}
