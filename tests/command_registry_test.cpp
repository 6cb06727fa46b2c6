/*
 * Tests how item lists merge into the registry file zrCommands and how an install's lines are
 * taken back, each test working with relative paths inside a fresh ScopedTempDir. A test writes a
 * starting registry, resets the global InstallState, sets the item list, calls
 * MergeItemsIntoRegistry, ReadRegistryEntries, WriteCommandRegistry or TakeBackCommandRegistry,
 * and then compares bytes, the RegistryRead or RegistryWrite result, and the folder's names. The
 * first item is the package name and every non-empty item becomes a line "name,$load
 * Fenro\<package>\<name>.zrm" with CRLF. FolderNames catches any scratch file that is left behind.
 */
#include "registry/command_registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "state/install_state.h"
#include "state/text_lines.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Marks a case with no registry file. Cases compare against it by value, so "<missing>" itself
// cannot be a starting registry.
const char kMissing[] = "<missing>";

// One registry update, as the run makes it, on a fresh InstallState. Returns
// whether the registry now holds the merged entries.
bool MergeIntoRegistry(const std::vector<std::string>& items) {
  // The reset keeps a package name or items from an earlier case out of this one. Only kDone
  // counts as success.
  ResetInstallState();
  SetItemList(items);
  return MergeItemsIntoRegistry() == RegistryWrite::kDone;
}

// The names of everything in the current folder: a scratch file left behind
// shows here.
std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  // The result is only ever compared with a one-name list, so the order directory_iterator yields
  // does not matter.
  for (const auto& entry : fs::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// After any registry operation the folder should hold this name and nothing else.
const std::vector<std::string> kRegistryOnly = {"zrCommands"};

}  // namespace

TEST(CommandRegistryTest, MergesItemsAsTheCasesShow) {
  struct Case {
    const char* what;
    std::string before;  // kMissing: no file
    std::vector<std::string> items;
    std::string after;
  };
  // The lines the merge writes for items P and C under package P.
  const std::string p = ",$load Fenro\\P\\P.zrm\r\n";
  const std::string c = ",$load Fenro\\P\\C.zrm\r\n";
  // The cases show the rules. An entry whose name, the text before its first comma, equals an item
  // exactly, letter case and blanks included, is replaced in place. Only the first such entry is
  // replaced. Other items are added at the end in item order, and an item listed twice is added
  // twice when absent but replaced once when present. Bare LF becomes CRLF and empty items are
  // skipped.
  const Case cases[] = {
      {"no file", kMissing, {"P", "C"}, "P" + p + "C" + c},
      {"empty file", "", {"P", "C"}, "P" + p + "C" + c},
      {"replace in place",
       "a,1\r\nC,old\r\nb,2,x\r\n",
       {"P", "C"},
       "a,1\r\nC" + c + "b,2,x\r\nP" + p},
      {"only the first equal name", "C,1\r\nC,2\r\n", {"P", "C"}, "C" + c + "C,2\r\nP" + p},
      {"item twice, absent", "a,1\r\n", {"P", "C", "C"}, "a,1\r\nP" + p + "C" + c + "C" + c},
      {"item twice, present", "C,x\r\n", {"P", "C", "C"}, "C" + c + "P" + p},
      {"case and blanks count",
       "c,1\r\n C,2\r\nC ,3\r\n",
       {"P", "C"},
       "c,1\r\n C,2\r\nC ,3\r\nP" + p + "C" + c},
      {"empty items passed over", "", {"P", "", "C", ""}, "P" + p + "C" + c},
      {"item with a comma never matches its entry",
       "a,b,$load Fenro\\P\\a,b.zrm\r\n",
       {"P", "a,b"},
       "a,b,$load Fenro\\P\\a,b.zrm\r\nP" + p + "a,b,$load Fenro\\P\\a,b.zrm\r\n"},
      {"item beginning with a comma",
       kMissing,
       {"P", ",a"},
       "P" + p + ",a,$load Fenro\\P\\,a.zrm\r\n"},
      {"bare LF, no final line end", "a,1\nb,2", {"P"}, "a,1\r\nb,2\r\nP" + p},
      {"empty line joins the next entry",
       "a,1\r\n\r\nC,2\r\n",
       {"P", "C"},
       "a,1\r\n\r\nC,2\r\nP" + p + "C" + c},
      {"line beginning with a comma", ",x\r\nb,2\r\n", {"P"}, "x\r\nb,2\r\nP" + p},
      {"lone comma line", "a,1\r\n,\r\nb,2\r\n", {"P"}, "a,1\r\n\r\nb,2\r\nP" + p},
      {"last line without comma, line end", "a,1\r\nlast\r\n", {"P"}, "a,1\r\nlast\r\n,\r\nP" + p},
      {"last line without comma, no line end", "a,1\r\nlast", {"P"}, "a,1\r\nlast,\r\nP" + p},
      {"empty package name", kMissing, {"", "C"}, "C,$load Fenro\\\\C.zrm\r\n"},
      {"package name only", "P,old\r\n", {"P", ""}, "P" + p},
      {"a final lone comma is dropped", "P" + p + ",", {"P"}, "P" + p},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    // For kMissing no file is written, so the merge must create the registry.
    if (test.before != kMissing) {
      WriteBytes("zrCommands", test.before);
    }
    EXPECT_TRUE(MergeIntoRegistry(test.items)) << test.what;
    EXPECT_EQ(ReadBytes("zrCommands"), test.after) << test.what;
    EXPECT_EQ(FolderNames(), kRegistryOnly) << test.what;
    // The first item becomes the package name even when it is empty.
    EXPECT_EQ(InstallState.PackageName, test.items[0]) << test.what;
  }
}

// Lines changed since the install stay; lines it wrote go, and without a
// record only lines of exactly the install's form are recognised (the
// package's folder in any letter case, as Windows reads the path).
TEST(CommandRegistryTest, TakesBackOnlyWhatStillReadsAsWritten) {
  ScopedTempDir dir;
  WriteBytes("zrCommands",
             "A,$load Fenro\\P\\A.zrm\r\nB,edited\r\nC,$load Fenro\\P\\C.zrm\r\n"
             "c,$load Fenro\\P\\c.zrm\r\nD,$load Fenro\\Q\\D.zrm\r\nE,$load Fenro\\P\\E.zrm \r\n"
             "G,$load fenro\\p\\G.zrm\r\n");
  ResetInstallState();
  // Each record holds a name, the line the install wrote, and the line it replaced (nullopt for
  // none). A still holds its written line, so "A,old" returns. B was edited since, so it stays. Z
  // is no longer in the file.
  const std::vector<RecordedLine> recorded = {{"A", "A,$load Fenro\\P\\A.zrm", "A,old"},
                                              {"B", "B,$load Fenro\\P\\B.zrm", std::nullopt},
                                              {"Z", "Z,$load Fenro\\P\\Z.zrm", std::nullopt}};

  const RegistryTakeBack taken = TakeBackCommandRegistry(recorded, {}, "P", false);
  ASSERT_EQ(taken.written, RegistryWrite::kDone);
  EXPECT_EQ(taken.outcomes, (std::vector<LineTakeBack>{LineTakeBack::kRestored, LineTakeBack::kKept,
                                                       LineTakeBack::kAbsent}));
  // Unrecorded lines are removed only when they are exactly "name,$load Fenro\P\name.zrm", with
  // folder P in any letter case. That removes C, c and G, but not D (folder Q) or E (trailing
  // blank).
  EXPECT_EQ(taken.removed.size(), 3u);  // C, c and G; D is Q's, E has a blank
  EXPECT_EQ(ReadBytes("zrCommands"),
            "A,old\r\nB,edited\r\nD,$load Fenro\\Q\\D.zrm\r\nE,$load Fenro\\P\\E.zrm \r\n");
}

TEST(CommandRegistryTest, ReadTellsAMissingRegistryFromOneThatCannotBeRead) {
  ScopedTempDir dir;
  ResetInstallState();
  RegistryEntries read;
  // With no file the read reports kMissing rather than a failure, and names stays empty.
  EXPECT_EQ(ReadRegistryEntries(read), RegistryRead::kMissing);
  EXPECT_TRUE(read.names.empty());

  WriteBytes("zrCommands", "a,1\r\nb,2\r\n");
  ResetInstallState();
  EXPECT_EQ(ReadRegistryEntries(read), RegistryRead::kRead);
  EXPECT_EQ(read.names, (std::vector<std::string>{"a", "b"}));
  // names holds each entry's text before its comma, and lines holds the entries without their line
  // ends.
  EXPECT_EQ(read.lines, (std::vector<std::string>{"a,1", "b,2"}));
}

TEST(CommandRegistryTest, RegistryThatCannotBeReadWholeIsNeitherReadNorWritten) {
  struct Case {
    const char* what;
    void (*make)();
  };
  // A folder, a FIFO whose open must not block, and a link to /proc/self/mem whose reads fail.
  // None may read as a registry.
  const Case cases[] = {
      {"a folder", [] { fs::create_directory("zrCommands"); }},
      {"a pipe, which must not make the read wait",
       [] { ASSERT_EQ(mkfifo("zrCommands", 0644), 0); }},
      {"a read error at the first byte",  // a regular file whose reading fails
       [] { fs::create_symlink("/proc/self/mem", "zrCommands"); }},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    test.make();
    const auto before = ReadTree(".");
    ResetInstallState();
    SetItemList({"P"});
    RegistryEntries read;
    EXPECT_EQ(ReadRegistryEntries(read), RegistryRead::kUnreadable) << test.what;
    EXPECT_EQ(MergeItemsIntoRegistry(), RegistryWrite::kFailed) << test.what;
    // The merge fails without creating a scratch file or touching the object under that name.
    EXPECT_EQ(ReadTree("."), before) << test.what;
  }
}

TEST(CommandRegistryTest, SecondRunWithSameInputsLeavesTheFileUntouched) {
  ScopedTempDir dir;
  WriteBytes("zrCommands", "a,1\r\nC,old\r\n");
  MergeIntoRegistry({"P", "C"});
  const std::string first = ReadBytes("zrCommands");
  struct stat before;
  ASSERT_EQ(stat("zrCommands", &before), 0);

  MergeIntoRegistry({"P", "C"});
  struct stat after;
  ASSERT_EQ(stat("zrCommands", &after), 0);
  EXPECT_EQ(ReadBytes("zrCommands"), first);
  // The same inode shows the second merge wrote nothing. Replacing the file through a scratch file
  // would give a new inode.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(FolderNames(), kRegistryOnly);
}

TEST(CommandRegistryTest, RegistryChangedSinceItWasReadIsNotWritten) {
  const std::string entry = "P,$load Fenro\\P\\P.zrm\r\n";
  for (const std::string& registry : {entry, std::string("a,1\r\n")}) {  // no change, a change
    ScopedTempDir dir;
    WriteBytes("zrCommands", registry);
    ResetInstallState();
    SetItemList({"P"});
    RegistryRead read = RegistryRead::kMissing;
    // Another program, after the registry was read and before the new one
    // takes its place.
    const RegistryWrite written = WriteCommandRegistry(read, [] {
      WriteBytes("zrCommands", ReadBytes("zrCommands") + "b,2\r\n");
      return true;
    });
    EXPECT_EQ(read, RegistryRead::kRead) << registry;
    EXPECT_EQ(written, RegistryWrite::kChanged) << registry;
    EXPECT_EQ(ReadBytes("zrCommands"), registry + "b,2\r\n") << registry;
    EXPECT_EQ(FolderNames(), kRegistryOnly) << registry;
  }
}

TEST(CommandRegistryTest, WithoutPackageNameTheRegistryIsNotTouched) {
  ScopedTempDir dir;
  WriteBytes("zrCommands", "a,1\r\n");
  // An empty item list gives no package name, so the merge fails and leaves the file as it was.
  EXPECT_FALSE(MergeIntoRegistry({}));
  EXPECT_EQ(ReadBytes("zrCommands"), "a,1\r\n");
  EXPECT_EQ(FolderNames(), kRegistryOnly);
}

TEST(CommandRegistryTest, RegistryThatCannotBeReplacedStaysAsItWas) {
  struct Case {
    const char* what;
    bool read_only;
    std::string scratch_folder;  // a folder where the scratch file would go
    rlim_t size_limit;           // as on a full disk
  };
  const Case cases[] = {
      {"read-only", true, "", RLIM_INFINITY},
      {"scratch file refused", false, "zrCommands.fenro-scratch", RLIM_INFINITY},
      {"disk full part way", false, "", 1024},
  };
  // 200 lines of about 24 bytes, well past the 1024-byte size limit, so writing the scratch copy
  // fails partway.
  std::string before;
  for (int i = 0; i < 200; ++i) {
    before += "command" + std::to_string(i) + ",$do something\r\n";
  }
  for (const Case& test : cases) {
    ScopedTempDir dir;
    WriteBytes("zrCommands", before);
    SetReadOnly("zrCommands", test.read_only);
    if (!test.scratch_folder.empty()) {
      fs::create_directory(test.scratch_folder);
    }
    const auto files_before = ReadTree(".");
    {
      ScopedFileSizeLimit limit(test.size_limit);
      EXPECT_FALSE(MergeIntoRegistry({"P", "C"})) << test.what;
    }
    // After each failure the folder is as it was: the original bytes are intact and no scratch
    // file remains. The package name is still taken from the items.
    EXPECT_EQ(ReadTree("."), files_before) << test.what;
    EXPECT_EQ(InstallState.PackageName, "P") << test.what;
  }
}

TEST(CommandRegistryTest, ReadOnlyRegistryThatNeedsNoChangeIsSuccess) {
  ScopedTempDir dir;
  WriteBytes("zrCommands", "a,1\r\nP,$load Fenro\\P\\P.zrm\r\n");
  SetReadOnly("zrCommands", true);
  // The entry is already there, so nothing needs writing and the read-only flag never matters.
  EXPECT_TRUE(MergeIntoRegistry({"P"}));
  EXPECT_EQ(ReadBytes("zrCommands"), "a,1\r\nP,$load Fenro\\P\\P.zrm\r\n");
  EXPECT_EQ(FolderNames(), kRegistryOnly);
}

TEST(CommandRegistryTest, ScratchFileOfAnInterruptedRunIsRemoved) {
  for (const char* registry : {"a,1\r\n", "P,$load Fenro\\P\\P.zrm\r\n"}) {  // changed, unchanged
    ScopedTempDir dir;
    WriteBytes("zrCommands", registry);
    // A partial scratch file left by an interrupted run is removed whether the merge changes the
    // registry or not.
    WriteBytes("zrCommands.fenro-scratch", "half a regis");
    EXPECT_TRUE(MergeIntoRegistry({"P"})) << registry;
    EXPECT_EQ(FolderNames(), kRegistryOnly) << registry;
  }
}

TEST(CommandRegistryTest, ReplacementKeepsOwnerAndPermissionsButNoSetIdBit) {
  ScopedTempDir dir;
  WriteBytes("zrCommands", "a,1\r\n");
  // Giving the file another owner needs root, so ownership is checked only under root.
  const bool root = geteuid() == 0;  // only root can give the file another owner
  if (root) {
    ASSERT_EQ(chown("zrCommands", 12345, 23456), 0);
  }
  ASSERT_EQ(chmod("zrCommands", 06754), 0);
  EXPECT_TRUE(MergeIntoRegistry({"P"}));
  struct stat after;
  ASSERT_EQ(stat("zrCommands", &after), 0);
  EXPECT_EQ(ReadBytes("zrCommands"), "a,1\r\nP,$load Fenro\\P\\P.zrm\r\n");
  // 06754 carries set-user-id and set-group-id. The replacement keeps 0754 and drops both bits.
  EXPECT_EQ(after.st_mode & 07777, 0754u);
  if (root) {
    EXPECT_EQ(after.st_uid, 12345u);
    EXPECT_EQ(after.st_gid, 23456u);
  }
}
