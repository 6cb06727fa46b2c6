// Faults in the same process: each kind of system call the POSIX body makes on
// files fails, with EIO, at its first call, then at its second, and so on, for
// every change a run makes of a file. Whatever fails, what the change reports
// is what the file holds: done and the new content, or failed and the old,
// never a mix, and no scratch file is left. A failed call fails the change
// (but the removal of a scratch file, and an open of a change that then goes
// the usual way); a change that meets none is done.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/system_calls.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

enum class Call { kOpenat, kWrite, kFsync, kSyncfs, kFtruncate, kRename, kUnlinkat, kMkdirat };

const std::pair<Call, const char*> kCalls[] = {
    {Call::kOpenat, "openat"},     {Call::kWrite, "write"},         {Call::kFsync, "fsync"},
    {Call::kSyncfs, "syncfs"},     {Call::kFtruncate, "ftruncate"}, {Call::kRename, "rename"},
    {Call::kUnlinkat, "unlinkat"}, {Call::kMkdirat, "mkdirat"},
};

// The call that fails: its kind, and which of the calls of that kind.
struct Failing {
  Call call = Call::kWrite;
  int nth = 0;
  int made = 0;  // calls of that kind made so far
} failing;
SystemCalls own;

// Whether this call of `call`'s kind is the one that fails (errno set then).
bool FailsNow(Call call) {
  if (call != failing.call || ++failing.made != failing.nth) {
    return false;
  }
  errno = EIO;
  return true;
}

// While it lives, the n-th call of one kind fails.
class FailingCall {
 public:
  FailingCall(Call call, int nth) {
    failing = {call, nth, 0};
    own = SystemsOwnCalls();
    SystemCalls& calls = PosixSystemCalls();
    calls.openat = [](int folder, const char* name, int flags, mode_t mode) {
      return FailsNow(Call::kOpenat) ? -1 : own.openat(folder, name, flags, mode);
    };
    calls.openat2 = [](int folder, const char* name, int flags, unsigned long long resolve) {
      return FailsNow(Call::kOpenat) ? -1 : own.openat2(folder, name, flags, resolve);
    };
    calls.write = [](int fd, const void* bytes, size_t size) -> ssize_t {
      return FailsNow(Call::kWrite) ? -1 : own.write(fd, bytes, size);
    };
    calls.fsync = [](int fd) { return FailsNow(Call::kFsync) ? -1 : own.fsync(fd); };
    calls.syncfs = [](int fd) { return FailsNow(Call::kSyncfs) ? -1 : own.syncfs(fd); };
    calls.ftruncate = [](int fd, off_t size) {
      return FailsNow(Call::kFtruncate) ? -1 : own.ftruncate(fd, size);
    };
    calls.renameat = [](int from_folder, const char* from, int to_folder, const char* to) {
      return FailsNow(Call::kRename) ? -1 : own.renameat(from_folder, from, to_folder, to);
    };
    calls.renameat2 = [](int from_folder, const char* from, int to_folder, const char* to,
                         unsigned flags) {
      return FailsNow(Call::kRename) ? -1 : own.renameat2(from_folder, from, to_folder, to, flags);
    };
    calls.unlinkat = [](int folder, const char* name, int flags) {
      return FailsNow(Call::kUnlinkat) ? -1 : own.unlinkat(folder, name, flags);
    };
    calls.mkdirat = [](int folder, const char* name, mode_t mode) {
      return FailsNow(Call::kMkdirat) ? -1 : own.mkdirat(folder, name, mode);
    };
  }
  ~FailingCall() { PosixSystemCalls() = SystemsOwnCalls(); }
  FailingCall(const FailingCall&) = delete;
  FailingCall& operator=(const FailingCall&) = delete;

  // Whether the call that fails was made.
  bool Reached() const { return failing.made >= failing.nth; }
};

const std::string kOld = "old content\r\n";

// The content of `path`, or none when it is missing.
std::optional<std::string> ContentOf(const fs::path& path) {
  if (!fs::exists(path)) {
    return std::nullopt;
  }
  return fs::is_directory(path) ? std::string("<folder>") : ReadBytes(path);
}

// One change of a file: how to make it (true when it reports done), the file
// it changes, what that holds after it is done, and the kind of call whose
// failure may end a quicker way and the change then go the usual way.
struct Change {
  const char* what;
  std::function<bool()> make;
  const char* path;
  std::optional<std::string> done;
  std::optional<Call> tried_again = std::nullopt;
};

FileStamp StampOf(const std::string& path) {
  ReadHandle file;
  FileStamp stamp;
  std::string why;
  EXPECT_EQ(OpenForReading(path, file, &stamp, &why), ReadResult::kRead) << why;
  CloseForReading(file);
  return stamp;
}

}  // namespace

TEST(SystemCallFaultTest, EveryChangeReportsWhatTheFileHoldsWhicheverCallFails) {
  const std::string longer = "new content, longer than the old\r\n";
  FileStamp stamp;  // of "file" before each change
  const Change changes[] = {
      {"replace",
       [&] {
         return ReplaceFileContent("file", longer, LinkHandling::kKeepLink) ==
                ReplaceResult::kReplaced;
       },
       "file", longer},
      {"replace in pieces",
       [&] {
         FileReplacement replacement("file", LinkHandling::kKeepLink);
         replacement.Write("new ");
         replacement.Write("pieces\r\n");
         return replacement.Commit() == ReplaceResult::kReplaced;
       },
       "file", "new pieces\r\n"},
      {"append", [] { return AppendToFile("file", "appended\r\n"); }, "file", kOld + "appended\r\n",
       Call::kOpenat},
      {"cut the end", [&] { return CutFileTail("file", 4, stamp) == FileChange::kDone; }, "file",
       kOld.substr(0, 4), Call::kOpenat},
      {"create", [&] { return CreateFileWithContent("new", longer) == CreateResult::kCreated; },
       "new", longer},
      {"remove", [] { return RemoveFile("file"); }, "file", std::nullopt},
      {"remove unchanged",
       [&] { return RemoveUnchangedFile("file", stamp) == RemoveResult::kRemoved; }, "file",
       std::nullopt},
      {"make a folder", [] { return CreateFolder("folder") == CreateResult::kCreated; }, "folder",
       "<folder>"},
  };
  for (const Change& change : changes) {
    for (const auto& [call, name] : kCalls) {
      for (int nth = 1;; ++nth) {
        ScopedTempDir dir;
        WriteBytes("file", kOld);
        const std::optional<std::string> before = ContentOf(change.path);
        stamp = StampOf("file");
        bool done = false;
        bool reached = false;
        {
          FailingCall fails(call, nth);
          done = change.make();
          reached = fails.Reached();
        }
        const std::string where = std::string(change.what) + ", " + name + " " +
                                  std::to_string(nth) + (reached ? " failing" : " not made");
        EXPECT_EQ(ContentOf(change.path), done ? change.done : before) << where;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
          EXPECT_FALSE(entry.path().string().ends_with(".fenro-scratch")) << where;
        }
        if (!reached) {
          EXPECT_TRUE(done) << where;
          break;
        }
        // Only a scratch file left over may fail to go without the change
        // failing, or a quicker way end.
        EXPECT_TRUE(!done || call == Call::kUnlinkat || call == change.tried_again) << where;
      }
    }
  }
}

// Cuts made but not made durable are said: the caller keeps its record.
TEST(SystemCallFaultTest, CutsThatCannotBeMadeDurableAreSaid) {
  ScopedTempDir dir;
  WriteBytes("file", kOld);
  ASSERT_EQ(CutFileTail("file", 4, StampOf("file")), FileChange::kDone);
  FailingCall fails(Call::kSyncfs, 1);
  std::string why;
  EXPECT_FALSE(MakeCutsDurable(&why));
  EXPECT_NE(why.find("syncfs"), std::string::npos) << why;
}
