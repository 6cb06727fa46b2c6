// The built-in command interpreter that carries out the run's two commands.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "test_support.h"

namespace fs = std::filesystem;

// The pattern matches names case-insensitively and whole extensions only (x.tt and notes.txt stay
// out), folders such as Folder.t are listed too, and the list replaces the old file's content
// rather than adding to it.
TEST(ShellTest, DirListsMatchingEntriesBareSortedAsWindowsDoes) {
  ScopedTempDir dir;
  for (const char* name : {"b.t", "A.t", "a2.T", ".hidden.t", "notes.txt", "x.tt", "t", "_u.t",
                           "..\\..\\out.t", "a:b.t", "q?.t", "tab\t.t", "p|q.t"}) {
    // Hidden files (a leading '.') are never listed; the last four, no Windows
    // names, are listed with a '?' for each byte Windows does not allow.
    WriteBytes(fs::path("supp") / name, "1");
  }
  fs::create_directories("supp/Folder.t");
  WriteBytes("temp/list.tmp", "old content that must go\r\n");

  EXPECT_EQ(RunShellCommand("dir supp\\*.t /b > temp\\list.tmp"), 0);
  // The expected order fits a comparison of uppercased names: '.' sorts before '2' and '?', so A.t
  // comes before a2.T and a?b.t, and '_' sorts after 'Z', so _u.t comes last.
  EXPECT_EQ(ReadBytes("temp/list.tmp"),
            "A.t\r\na2.T\r\na?b.t\r\nb.t\r\nFolder.t\r\np?q.t\r\nq?.t\r\ntab?.t\r\n_u.t\r\n");
}

TEST(ShellTest, DirCommandSpellingsAreParsed) {
  ScopedTempDir dir;
  WriteBytes("supp/one.t", "1");
  // Each spelling varies one thing: upper case, doubled spaces or a tab, no space around '>', the
  // '?' wildcard, forward slashes, or /b after the redirection.
  for (const char* command : {"DIR supp\\*.T /B >temp\\l.tmp", "dir  supp\\?ne.t\t/b>temp\\l.tmp",
                              "dir supp/*.t > temp/l.tmp /b"}) {
    fs::remove_all("temp");
    fs::create_directories("temp");
    EXPECT_EQ(RunShellCommand(command), 0) << command;
    EXPECT_EQ(ReadBytes("temp/l.tmp"), "one.t\r\n") << command;
  }
}

// A source folder that is missing is not an error: status 0 and an empty list.
TEST(ShellTest, DirOfMissingFolderWritesEmptyList) {
  ScopedTempDir dir;
  fs::create_directories("temp");
  EXPECT_EQ(RunShellCommand("dir supp\\*.t /b > temp\\list.tmp"), 0);
  EXPECT_EQ(ReadBytes("temp/list.tmp"), "");
}

TEST(ShellTest, DirFailsWhenTheListCannotBeWritten) {
  ScopedTempDir dir;
  WriteBytes("supp/one.t", "1");
  // Status 1 both when the list's folder is missing and when the list file is read-only; the
  // read-only file keeps its bytes.
  EXPECT_EQ(RunShellCommand("dir supp\\*.t /b > temp\\list.tmp"), 1);  // no folder temp
  WriteBytes("temp/list.tmp", "kept");
  SetReadOnly("temp/list.tmp", true);
  EXPECT_EQ(RunShellCommand("dir supp\\*.t /b > temp\\list.tmp"), 1);
  EXPECT_EQ(ReadBytes("temp/list.tmp"), "kept");
}

TEST(ShellTest, DelRemovesTheFileWhateverItsCaseAndProtection) {
  ScopedTempDir dir;
  // The name matches whatever its case, the flags pass joined or apart and in either order, and a
  // read-only file is still removed.
  for (const char* command : {"del FenroAutoInstaller.exe /q/f", "DEL fenroautoinstaller.EXE /Q /F",
                              "del FenroAutoInstaller.exe /f/q"}) {
    WriteBytes("FENROAutoInstaller.exe", "MZ");
    SetReadOnly("FENROAutoInstaller.exe", true);
    WriteBytes("other.exe", "MZ");
    EXPECT_EQ(RunShellCommand(command), 0) << command;
    EXPECT_FALSE(fs::exists("FENROAutoInstaller.exe")) << command;
    EXPECT_TRUE(fs::exists("other.exe")) << command;
  }
}

TEST(ShellTest, DelLeavesFoldersAndMissingFilesAlone) {
  ScopedTempDir dir;
  // Status 0 with nothing to remove, and a folder of that name survives with its content.
  EXPECT_EQ(RunShellCommand("del FenroAutoInstaller.exe /q/f"), 0);
  fs::create_directories("FenroAutoInstaller.exe");
  WriteBytes("FenroAutoInstaller.exe/inside", "x");
  EXPECT_EQ(RunShellCommand("del FenroAutoInstaller.exe /q/f"), 0);
  EXPECT_EQ(ReadBytes("FenroAutoInstaller.exe/inside"), "x");
}

TEST(ShellTest, OtherCommandsAreRefusedAndChangeNothing) {
  ScopedTempDir dir;
  WriteBytes("supp/one.t", "1");
  WriteBytes("temp/x", "keep");
  WriteBytes("a", "keep");
  const auto before = ReadTree(dir.path());
  for (const char* command : {"", "copy a b", "dir supp\\*.t > temp\\x", "dir supp\\*.t /b",
                              "dir supp\\*.t /b /s > temp\\x", "dir supp\\*.t /b >> temp\\x",
                              "dir supp\\*.t /b >", "dir a b /b > temp\\x", "del a /s",
                              "del a b /q", "del a > temp\\x", "del /q", "rd /s /q supp"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunShellCommand(command), 1) << command;
    const std::string error = testing::internal::GetCapturedStderr();
    // Each refusal writes exactly one line to standard error.
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << command;
    EXPECT_EQ(ReadTree(dir.path()), before) << command;
  }
}
