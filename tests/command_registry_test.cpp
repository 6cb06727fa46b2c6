#include "registry/command_registry.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "state/install_state.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const char kMissing[] = "<missing>";

// Fills ItemList as the installation description's item lines would.
void SetItems(const std::vector<std::string>& items) {
  for (const std::string& item : items) {
    InstallState.ItemList.Append(item);
    ++InstallState.ItemCount;
  }
  --InstallState.ItemCount;
}

// One registry update, as the run makes it, on a fresh InstallState.
void UpdateRegistry(const std::vector<std::string>& items) {
  ResetInstallState();
  SetItems(items);
  ReadCommandRegistry();
  WriteCommandRegistry();
}

// The names of everything in the current folder: a scratch file left behind
// shows here.
std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

const std::vector<std::string> kRegistryOnly = {"zrCommands"};

}  // namespace

TEST(CommandRegistryTest, MergesItemsAsTheCasesShow) {
  struct Case {
    const char* what;
    std::string before;  // kMissing: no file
    std::vector<std::string> items;
    std::string after;
  };
  const std::string p = ",$load Fenro\\P\\P.zrm\r\n";
  const std::string c = ",$load Fenro\\P\\C.zrm\r\n";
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
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    if (test.before != kMissing) {
      WriteBytes("zrCommands", test.before);
    }
    UpdateRegistry(test.items);
    EXPECT_EQ(ReadBytes("zrCommands"), test.after) << test.what;
    EXPECT_EQ(FolderNames(), kRegistryOnly) << test.what;
    EXPECT_EQ(InstallState.PackageName, test.items[0]) << test.what;
  }
}

TEST(CommandRegistryTest, ReadReportsWhetherTheFileOpened) {
  ScopedTempDir dir;
  ResetInstallState();
  EXPECT_EQ(ReadCommandRegistry(), -1);
  EXPECT_EQ(InstallState.RegistryReadCount, 0);

  WriteBytes("zrCommands", "a,1\r\nb,2\r\n");
  ResetInstallState();
  EXPECT_EQ(ReadCommandRegistry(), 0);
  EXPECT_EQ(InstallState.RegistryReadCount, 2);
  EXPECT_EQ(InstallState.RegistryNames.At(2), "b");
  EXPECT_EQ(InstallState.RegistryLines.At(2), "b,2");
}

TEST(CommandRegistryTest, SecondRunWithSameInputsLeavesTheFileUntouched) {
  ScopedTempDir dir;
  WriteBytes("zrCommands", "a,1\r\nC,old\r\n");
  UpdateRegistry({"P", "C"});
  const std::string first = ReadBytes("zrCommands");
  struct stat before;
  ASSERT_EQ(stat("zrCommands", &before), 0);

  UpdateRegistry({"P", "C"});
  struct stat after;
  ASSERT_EQ(stat("zrCommands", &after), 0);
  EXPECT_EQ(ReadBytes("zrCommands"), first);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(FolderNames(), kRegistryOnly);
}

TEST(CommandRegistryTest, WithoutPackageNameTheRegistryIsNotTouched) {
  ScopedTempDir dir;
  WriteBytes("zrCommands", "a,1\r\n");
  UpdateRegistry({});
  EXPECT_EQ(ReadBytes("zrCommands"), "a,1\r\n");
  EXPECT_EQ(FolderNames(), kRegistryOnly);
}

TEST(CommandRegistryTest, ReadOnlyRegistryStaysAsItWas) {
  ScopedTempDir dir;
  WriteBytes("zrCommands", "a,1\r\n");
  SetReadOnly("zrCommands", true);
  UpdateRegistry({"P"});
  EXPECT_EQ(ReadBytes("zrCommands"), "a,1\r\n");
  EXPECT_EQ(FolderNames(), kRegistryOnly);
  EXPECT_EQ(InstallState.PackageName, "P") << "the toolbar work still needs the package name";
}

TEST(CommandRegistryTest, ReplacementKeepsThePermissionBits) {
  ScopedTempDir dir;
  WriteBytes("zrCommands", "a,1\r\n");
  fs::permissions("zrCommands",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  UpdateRegistry({"P"});
  EXPECT_EQ(ReadBytes("zrCommands"), "a,1\r\nP,$load Fenro\\P\\P.zrm\r\n");
  EXPECT_EQ(fs::status("zrCommands").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(CommandRegistryTest, WriteFailingPartWayLeavesTheOldRegistry) {
  ScopedTempDir dir;
  std::string before;
  for (int i = 0; i < 200; ++i) {
    before += "command" + std::to_string(i) + ",$do something\r\n";
  }
  WriteBytes("zrCommands", before);

  {
    ScopedFileSizeLimit limit(1024);  // the new registry cannot be written whole
    UpdateRegistry({"P", "C"});
  }
  EXPECT_EQ(ReadBytes("zrCommands"), before);
  EXPECT_EQ(FolderNames(), kRegistryOnly);
}
