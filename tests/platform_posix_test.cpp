// The POSIX file layer where it differs from what the registry and toolbar
// tests already show: files that are no regular files, and the standard
// descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "test_support.h"

namespace fs = std::filesystem;

TEST(PlatformPosixTest, SpecialFilesAreNeitherReadNorWrittenAndNothingWaits) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  fs::create_symlink("/dev/zero", "zero");
  fs::create_directory("folder");
  for (const char* path : {"pipe", "zero", "folder"}) {
    ReadHandle file;
    EXPECT_EQ(OpenForReading(path, file), ReadResult::kNotAFile) << path;
    EXPECT_EQ(file.handle, -1) << path;
    EXPECT_FALSE(AppendToFile(path, "x")) << path;
    EXPECT_EQ(ReplaceFileContent(path, "x", LinkHandling::kKeepLink), ReplaceResult::kFailed)
        << path;
    EXPECT_EQ(CreateFileWithContent(path, "x"), CreateResult::kExists) << path;
  }
  EXPECT_EQ(ReadTree("."), (std::map<std::string, std::string>{{"folder", "<folder>"},
                                                               {"pipe", "<special file>"},
                                                               {"zero", "<link to /dev/zero>"}}));
}

// A file opened while a standard descriptor is closed would take its number:
// messages would then read from it or write into it. The first open puts
// /dev/null there instead.
TEST(PlatformPosixTest, ClosedStandardDescriptorsAreOpenedOnDevNullFirst) {
  EXPECT_EXIT(
      {
        close(0);
        close(1);
        ReadHandle file;
        if (OpenForReading("/proc/self/stat", file) != ReadResult::kRead) {
          std::exit(2);
        }
        char target[PATH_MAX] = {};
        const bool on_null = readlink("/proc/self/fd/0", target, sizeof target - 1) > 0 &&
                             std::string(target) == "/dev/null" &&
                             readlink("/proc/self/fd/1", target, sizeof target - 1) > 0 &&
                             std::string(target) == "/dev/null";
        std::_Exit(on_null ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Content rewritten in place, the size kept and the modification time put
// back, still changes the stamp: its change time cannot be put back.
TEST(PlatformPosixTest, StampSeesAnInPlaceEditThatKeepsSizeAndModificationTime) {
  ScopedTempDir dir;
  WriteBytes("file", "old content\r\n");
  ReadHandle file;
  FileStamp before;
  ASSERT_EQ(OpenForReading("file", file, &before), ReadResult::kRead);
  CloseForReading(file);
  struct stat info;
  ASSERT_EQ(stat("file", &info), 0);
  usleep(20000);
  WriteBytes("file", "new content\r\n");
  const timespec times[2] = {info.st_atim, info.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, "file", times, 0), 0);

  FileStamp after;
  ASSERT_EQ(OpenForReading("file", file, &after), ReadResult::kRead);
  CloseForReading(file);
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.modified, before.modified);
  EXPECT_NE(after, before);
}

// A cut or a removal is made only on the file as the run read it: bytes
// another program added since stay, and so does the file.
TEST(PlatformPosixTest, FileChangedSinceItWasReadIsNeitherCutNorRemoved) {
  const std::string read = "# target=2\r\n[package block]\r\n";
  const std::string added = "[the user's button]\r\n";
  struct Case {
    const char* what;
    FileChange (*change)(const FileStamp& as_read);
  };
  const Case cases[] = {
      {"cut", [](const FileStamp& as_read) { return CutFileTail("T.t", 12, as_read); }},
      {"removed",
       [](const FileStamp& as_read) { return ChangeOf(RemoveUnchangedFile("T.t", as_read)); }},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    WriteBytes("T.t", read);
    ReadHandle file;
    FileStamp as_read;
    ASSERT_EQ(OpenForReading("T.t", file, &as_read), ReadResult::kRead);
    CloseForReading(file);
    std::ofstream("T.t", std::ios::binary | std::ios::app) << added;  // in place

    EXPECT_EQ(test.change(as_read), FileChange::kChangedSince) << test.what;
    EXPECT_EQ(ReadBytes("T.t"), read + added) << test.what;
  }
}
