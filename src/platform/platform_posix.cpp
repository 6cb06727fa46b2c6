// POSIX bodies of the platform seam: messages on the terminal, files through
// the POSIX file system. errno is read here and nowhere else.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/platform.h"
#include "platform/replacement_flow.h"

namespace {

// Reads and writes go in pieces of at most this size.
const std::size_t kChunk = std::size_t{1} << 20;

const char kScratchSuffix[] = ".fenro-scratch";

// The installer's path with every '\' turned into '/': the one place where a
// path is handed to the POSIX file system.
std::string NativePath(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

std::string NativeFolderOf(const std::string& native_path) {
  const auto slash = native_path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : native_path.substr(0, slash);
}

std::string NameIn(const std::string& native_path) {
  const auto slash = native_path.rfind('/');
  return slash == std::string::npos ? native_path : native_path.substr(slash + 1);
}

// The reason of a system call that just failed: the call, what it was called
// on (where that says more than the caller knows), and the system's text and
// code.
std::string SystemReason(const char* call, const std::string& on = "") {
  const int code = errno;
  std::string reason = call;
  if (!on.empty()) {
    reason.append("(").append(on).append(")");
  }
  return reason.append(": ")
      .append(std::strerror(code))
      .append(" (errno ")
      .append(std::to_string(code))
      .append(")");
}

// The real path of an existing file or folder, every link followed; empty when
// it cannot be resolved.
std::string RealPath(const std::string& native) {
  char* real = realpath(native.c_str(), nullptr);
  if (real == nullptr) {
    return "";
  }
  std::string result = real;
  std::free(real);
  return result;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "" : folder) + "/" + name;
}

PathKind KindOf(const struct stat& info) {
  if (S_ISREG(info.st_mode)) {
    return PathKind::kRegular;
  }
  if (S_ISDIR(info.st_mode)) {
    return PathKind::kFolder;
  }
  return S_ISLNK(info.st_mode) ? PathKind::kLink : PathKind::kOther;
}

// Where the guard lets a change land: the path in its real folder, or the
// file a link leads to; empty when the guard refuses it.
std::string Landing(const PathFacts& facts, GuardVerdict verdict) {
  if (verdict == GuardVerdict::kThroughLink) {
    return facts.target;
  }
  return verdict == GuardVerdict::kRefused ? "" : JoinPath(facts.folder, facts.name);
}

// Whether an open file is still the one the guard looked at.
bool SameFile(const struct stat& info, const PathFacts& facts) {
  return static_cast<std::uint64_t>(info.st_dev) == facts.device &&
         static_cast<std::uint64_t>(info.st_ino) == facts.file;
}

FileStamp StampOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

// The stamp of the file at a real path now; all zeros when it is missing.
FileStamp StampNow(const std::string& real) {
  struct stat info;
  return stat(real.c_str(), &info) == 0 ? StampOf(info) : FileStamp{};
}

// Descriptors 0, 1 and 2 open, on /dev/null where they were closed, so that no
// file of the host can land on one of them and be read as standard input or
// written as standard output. One poll, which never waits, tells which are
// closed.
void OpenStandardDescriptors() {
  pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(standard, 3, 0) <= 0) {
    return;  // none is closed (or poll failed, and opening goes on as it would)
  }
  for (const pollfd& descriptor : standard) {
    if ((descriptor.revents & POLLNVAL) != 0) {
      open("/dev/null", descriptor.fd == 0 ? O_RDONLY : O_WRONLY);  // the lowest free number
    }
  }
}

// Opens with flags that never wait: a pipe without a partner fails at once.
// A file that got the number of a closed standard descriptor is moved to
// another number at once, and /dev/null takes that place, so no message ever
// reads from it or writes into it; the usual open costs nothing more.
int OpenNoWait(const std::string& native, int flags, mode_t mode = 0) {
  const int fd = open(native.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0 || fd > 2) {
    return fd;
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  OpenStandardDescriptors();
  return moved;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Closes now; false when closing reported an error.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool IsReadOnly(const struct stat& info) {
  return (info.st_mode & 0222) == 0;
}

ssize_t ReadRetrying(int fd, char* into, std::size_t size) {
  ssize_t got = 0;
  do {
    got = read(fd, into, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = write(fd, bytes.data(), std::min(bytes.size(), kChunk));
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

// Gives the scratch file the owner, group and permission bits of the file it
// replaces, as far as the process may; set-ID bits are never carried over.
bool TakeOverOwnerAndMode(int fd, const struct stat& old_file) {
  if (fchown(fd, old_file.st_uid, old_file.st_gid) != 0) {
    static_cast<void>(fchown(fd, static_cast<uid_t>(-1), old_file.st_gid));
  }
  return fchmod(fd, old_file.st_mode & 0777) == 0;
}

// The permission bits a new file gets under the process's file mode mask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Gives a file made anew by the run, created private, its place among the
// host's files: the usual permission bits of a new file and, in a privileged
// run, the owner and group of its folder, so that a run as another user finds
// it as its own would have been.
bool TakeOverFolderOwnerAndMode(int fd, const std::string& folder) {
  struct stat owner;
  if (geteuid() == 0 && stat(folder.c_str(), &owner) == 0) {
    static_cast<void>(fchown(fd, owner.st_uid, owner.st_gid));
  }
  return fchmod(fd, NewFileMode()) == 0;
}

// A scratch file only this program makes, left by an interrupted run: its
// name is removed, also when a link took its place (never what it leads to).
void RemoveStaleScratch(const std::string& scratch) {
  struct stat info;
  if (lstat(scratch.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    unlink(scratch.c_str());
  }
}

}  // namespace

void ShowMessage(const std::string& text, const std::string& caption) {
  OpenStandardDescriptors();
  const std::string box = "[" + caption + "]\n" + text + "\nPress Enter to continue...\n";
  std::fwrite(box.data(), 1, box.size(), stdout);
  std::fflush(stdout);
  int c = 0;
  while ((c = std::getchar()) != EOF && c != '\n') {
  }
}

PathFacts LookAtPath(const std::string& path) {
  const std::string native = NativePath(path);
  PathFacts facts;
  facts.host = RealPath(".");
  facts.folder = RealPath(NativeFolderOf(native));
  facts.name = NameIn(native);
  struct stat own;
  if (facts.folder.empty() || lstat(JoinPath(facts.folder, facts.name).c_str(), &own) != 0) {
    return facts;
  }
  facts.kind = KindOf(own);
  facts.target = JoinPath(facts.folder, facts.name);
  struct stat target = own;
  if (facts.kind == PathKind::kLink) {
    facts.target = RealPath(facts.target);
    if (facts.target.empty() || stat(facts.target.c_str(), &target) != 0) {
      facts.target.clear();
      return facts;
    }
    facts.link_trusted = own.st_uid == target.st_uid || own.st_uid == geteuid();
  }
  facts.target_kind = KindOf(target);
  facts.device = static_cast<std::uint64_t>(target.st_dev);
  facts.file = static_cast<std::uint64_t>(target.st_ino);
  facts.link_count = static_cast<std::uint64_t>(target.st_nlink);
  return facts;
}

ReadResult OpenForReading(const std::string& path, ReadHandle& file, FileStamp* stamp,
                          std::string* why) {
  const int fd = OpenNoWait(NativePath(path), O_RDONLY);
  if (fd < 0) {
    const bool missing = errno == ENOENT;
    Explain(why, SystemReason("open", path));
    return missing ? ReadResult::kMissing : ReadResult::kFailed;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    Explain(why, path + ": not a regular file");
    return ReadResult::kNotAFile;
  }
  if (stamp != nullptr) {
    *stamp = StampOf(info);
  }
  file.handle = fd;
  return ReadResult::kRead;
}

std::int64_t ReadPiece(const ReadHandle& file, char* into, std::size_t size, std::string* why) {
  // A regular file gives fewer bytes than asked only where it ends; the loop
  // covers the most one read may move.
  const std::size_t most_per_read = std::size_t{1} << 30;
  std::size_t done = 0;
  while (done < size) {
    const std::size_t want = std::min(size - done, most_per_read);
    const ssize_t got = ReadRetrying(static_cast<int>(file.handle), into + done, want);
    if (got < 0) {
      Explain(why, SystemReason("read"));
      return -1;
    }
    done += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < want) {
      break;
    }
  }
  return static_cast<std::int64_t>(done);
}

void CloseForReading(ReadHandle& file) {
  if (file.handle >= 0) {
    close(static_cast<int>(file.handle));
    file.handle = -1;
  }
}

char* ReserveFileMemory(std::size_t size) {
  void* block = mmap(nullptr, std::max<std::size_t>(size, 1), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    return nullptr;
  }
#if defined(MADV_HUGEPAGE)
  madvise(block, size, MADV_HUGEPAGE);  // only advice: small pages work too
#endif
  return static_cast<char*>(block);
}

void ReleaseFileMemory(char* block, std::size_t size) {
  if (block != nullptr) {
    munmap(block, std::max<std::size_t>(size, 1));
  }
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  OpenStandardDescriptors();
  const std::string native = NativePath(folder);
  DIR* dir = opendir(native.c_str());
  if (dir == nullptr) {
    return errno == ENOENT || errno == ENOTDIR;
  }
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.starts_with('.')) {
      continue;  // ".", "..", and hidden entries
    }
    bool is_folder = entry->d_type == DT_DIR;
    struct stat info;
    if (entry->d_type == DT_UNKNOWN && lstat((native + "/" + name).c_str(), &info) == 0) {
      is_folder = S_ISDIR(info.st_mode);
    }
    entries.push_back({name, is_folder});
  }
  const bool complete = errno == 0;
  closedir(dir);
  return complete;
}

struct FileReplacement::State : ReplacementFlow<FileReplacement::State> {
  std::string target;   // where the content lands, links resolved as asked
  std::string scratch;  // the scratch file beside it
  std::string folder;   // the folder of both
  std::string reason;   // why the new content cannot be put in place
  int old_fd = -1;      // the present content, while it still matches
  struct stat old_file = {};
  bool old_exists = false;
  int scratch_fd = -1;
  std::vector<char> piece;  // for comparing

  bool CompareWithFile(std::string_view bytes) {
    piece.resize(std::min<std::size_t>(std::max<std::size_t>(bytes.size(), 1), kChunk));
    while (!bytes.empty()) {
      const ssize_t got = ReadRetrying(old_fd, piece.data(), std::min(piece.size(), bytes.size()));
      const auto count = static_cast<std::size_t>(std::max<ssize_t>(got, 0));
      if (got <= 0 || bytes.compare(0, count, std::string_view(piece.data(), count)) != 0) {
        return false;
      }
      bytes.remove_prefix(count);
    }
    return true;
  }

  bool FileEnded() {
    char more = 0;
    return ReadRetrying(old_fd, &more, 1) == 0;
  }

  bool CreateScratch() {
    scratch_fd = OpenNoWait(scratch, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    return scratch_fd >= 0 || Explain(&reason, SystemReason("open", scratch));
  }
  bool HasScratch() const { return scratch_fd >= 0; }
  bool WriteScratch(std::string_view bytes) {
    return WriteAll(scratch_fd, bytes) || Explain(&reason, SystemReason("write", scratch));
  }
  bool CopyPresent(std::uint64_t length) {
    // In the kernel where it can; a file system that cannot copies through a
    // buffer no larger than the bytes.
    off_t from = 0;
    while (static_cast<std::uint64_t>(from) < length) {
      const std::uint64_t rest = length - static_cast<std::uint64_t>(from);
      const ssize_t copied =
          copy_file_range(old_fd, &from, scratch_fd, nullptr,
                          static_cast<std::size_t>(std::min<std::uint64_t>(rest, kChunk)), 0);
      if (copied <= 0) {
        break;
      }
    }
    if (from > 0 && static_cast<std::uint64_t>(from) < length) {
      return Explain(&reason, SystemReason("copy_file_range", target));
    }
    if (static_cast<std::uint64_t>(from) == length) {
      return true;
    }
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length)));
    for (std::uint64_t done = 0; done < length;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), length - done));
      const ssize_t got = pread(old_fd, piece.data(), want, static_cast<off_t>(done));
      if (got <= 0) {
        return Explain(&reason, SystemReason("read", target));
      }
      if (!WriteScratch(std::string_view(piece.data(), static_cast<std::size_t>(got)))) {
        return false;
      }
      done += static_cast<std::uint64_t>(got);
    }
    return true;
  }
  FileStamp TargetStamp() const { return StampNow(target); }
};

FileReplacement::FileReplacement(const std::string& path, LinkHandling links)
    : FileReplacement(path, links, std::string_view()) {
  state_->TakePresentFromFile();
}

FileReplacement::FileReplacement(const std::string& path, LinkHandling links,
                                 std::string_view present)
    : state_(new State) {
  State& s = *state_;
  s.in_memory = true;
  s.held = HeldContent(present);
  const PathFacts facts = LookAtPath(path);
  const bool through_link = links == LinkHandling::kKeepLink;
  const HostChange change =
      through_link ? HostChange::kReplaceThroughLink : HostChange::kReplaceName;
  s.target = Landing(facts, GuardHostChange(facts, change));
  if (s.target.empty()) {
    Explain(&s.reason, NativePath(path) + ": " + RefusalReason(facts, change));
    s.failed = true;
    s.matches = false;
    return;
  }
  s.folder = NativeFolderOf(s.target);
  s.scratch = s.target + kScratchSuffix;
  RemoveStaleScratch(s.scratch);
  // The landing is never a link: a link in place of a name replaced itself is
  // not read, and one that took the place of the file after the guard looked
  // fails the open.
  s.old_fd = OpenNoWait(s.target, O_RDONLY | O_NOFOLLOW);
  if (s.old_fd < 0 && errno != ENOENT && errno != ELOOP) {
    s.failed = !Explain(&s.reason, SystemReason("open", s.target));
  }
  s.old_exists = s.old_fd >= 0;
  if (s.old_exists && (fstat(s.old_fd, &s.old_file) != 0 || !S_ISREG(s.old_file.st_mode))) {
    s.failed = !Explain(&s.reason, s.target + ": not a regular file");
  }
  s.matches = s.old_exists && !s.failed;
  const bool writable =
      !s.old_exists ||
      (!IsReadOnly(s.old_file) && faccessat(AT_FDCWD, s.target.c_str(), W_OK, AT_EACCESS) == 0);
  if (!writable) {
    s.failed = !Explain(&s.reason, s.target + ": read-only");
  }
  if (!s.failed && !s.matches) {
    s.OpenScratch();
  }
}

FileReplacement::~FileReplacement() {
  State& s = *state_;
  if (s.old_fd >= 0) {
    close(s.old_fd);
  }
  if (s.scratch_fd >= 0) {
    close(s.scratch_fd);
    unlink(s.scratch.c_str());
  }
  delete state_;
}

void FileReplacement::Present(std::string_view window, std::uint64_t offset) {
  state_->Present(window, offset);
}

void FileReplacement::Write(std::string_view bytes) {
  state_->Write(bytes);
}

void FileReplacement::SkipDiskSync() {
  state_->disk_sync = false;
}

ReplaceResult FileReplacement::Commit(const FileStamp* expected, std::string* why) {
  State& s = *state_;
  if (const std::optional<ReplaceResult> settled = s.Settle(expected)) {
    if (*settled == ReplaceResult::kFailed) {
      Explain(why, s.reason.empty() ? s.target + ": cannot be replaced" : s.reason);
    }
    return *settled;
  }
  const int fd = s.scratch_fd;
  s.scratch_fd = -1;
  bool done = (s.old_exists ? TakeOverOwnerAndMode(fd, s.old_file)
                            : TakeOverFolderOwnerAndMode(fd, s.folder)) ||
              Explain(why, SystemReason("fchmod", s.scratch));
  done = done && (!s.disk_sync || fsync(fd) == 0 || Explain(why, SystemReason("fsync", s.scratch)));
  done = (close(fd) == 0 || Explain(why, SystemReason("close", s.scratch))) && done;
  const bool changed = done && expected != nullptr && StampNow(s.target) != *expected;
  const bool renamed = done && !changed &&
                       (rename(s.scratch.c_str(), s.target.c_str()) == 0 ||
                        Explain(why, SystemReason("rename", s.target)));
  if (!renamed) {
    unlink(s.scratch.c_str());
    return changed ? ReplaceResult::kChanged : ReplaceResult::kFailed;
  }
  // The folder is not synced: the content went to disk before the rename, so
  // after a crash the name holds the old file or the new one, whole, and the
  // file system makes the rename durable within seconds.
  return ReplaceResult::kReplaced;
}

bool AppendToFile(const std::string& path, std::string_view bytes, std::string* why) {
  const PathFacts facts = LookAtPath(path);
  const std::string native = Landing(facts, GuardHostChange(facts, HostChange::kAppend));
  if (native.empty()) {
    return Explain(why, NativePath(path) + ": " + RefusalReason(facts, HostChange::kAppend));
  }
  Descriptor file(OpenNoWait(native, O_WRONLY | O_APPEND | O_NOFOLLOW));
  struct stat info;
  if (file.get() < 0 || fstat(file.get(), &info) != 0) {
    return Explain(why, SystemReason("open", native));
  }
  if (!S_ISREG(info.st_mode) || !SameFile(info, facts) || info.st_nlink != 1) {
    return Explain(why, native + ": changed while the guard looked at it");
  }
  if (IsReadOnly(info)) {
    return Explain(why, native + ": read-only");
  }
  ssize_t written = 0;
  do {
    written = write(file.get(), bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(bytes.size())) {
    Explain(why, written < 0 ? SystemReason("write", native) : native + ": written in part");
    static_cast<void>(ftruncate(file.get(), info.st_size));
    return false;
  }
  return file.Close() || Explain(why, SystemReason("close", native));
}

namespace {

// Gives the scratch file the name `native` unless something has it; false
// with `taken` set when something has.
bool NameWithoutReplacing(const std::string& scratch, const std::string& native, bool& taken) {
  if (renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, native.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EINVAL || errno == ENOSYS) {  // a file system without the flag
    if (link(scratch.c_str(), native.c_str()) == 0) {
      unlink(scratch.c_str());
      return true;
    }
  }
  taken = errno == EEXIST;
  return false;
}

}  // namespace

CreateResult CreateFileWithContent(const std::string& path, std::string_view bytes,
                                   std::string* why) {
  const PathFacts facts = LookAtPath(path);
  const GuardVerdict verdict = GuardHostChange(facts, HostChange::kCreate);
  if (verdict != GuardVerdict::kAllowed) {
    Explain(why, NativePath(path) + ": " + RefusalReason(facts, HostChange::kCreate));
    return verdict == GuardVerdict::kTaken ? CreateResult::kExists : CreateResult::kFailed;
  }
  const std::string native = Landing(facts, verdict);
  const std::string scratch = native + kScratchSuffix;
  RemoveStaleScratch(scratch);
  Descriptor file(OpenNoWait(scratch, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  if (file.get() < 0) {
    Explain(why, SystemReason("open", scratch));
    return CreateResult::kFailed;
  }
  bool written = (WriteAll(file.get(), bytes) || Explain(why, SystemReason("write", scratch))) &&
                 (TakeOverFolderOwnerAndMode(file.get(), facts.folder) ||
                  Explain(why, SystemReason("fchmod", scratch))) &&
                 (fsync(file.get()) == 0 || Explain(why, SystemReason("fsync", scratch)));
  written = (file.Close() || Explain(why, SystemReason("close", scratch))) && written;
  bool taken = false;
  if (!written || !NameWithoutReplacing(scratch, native, taken)) {
    if (written) {
      Explain(why, SystemReason("rename", native));
    }
    unlink(scratch.c_str());
    return taken ? CreateResult::kExists : CreateResult::kFailed;
  }
  return CreateResult::kCreated;
}

namespace {

// Removes the name `path` with the call `remove` (unlink, rmdir), once the
// guard allows the `change`.
bool RemoveGuarded(const std::string& path, HostChange change, int (*remove)(const char*),
                   const char* call, std::string* why) {
  const PathFacts facts = LookAtPath(path);
  const std::string native = Landing(facts, GuardHostChange(facts, change));
  if (native.empty()) {
    return Explain(why, NativePath(path) + ": " + RefusalReason(facts, change));
  }
  return remove(native.c_str()) == 0 || Explain(why, SystemReason(call, native));
}

}  // namespace

bool RemoveFile(const std::string& path, std::string* why) {
  return RemoveGuarded(path, HostChange::kRemove, unlink, "unlink", why);
}

CreateResult CreateFolder(const std::string& path, std::string* why) {
  const PathFacts facts = LookAtPath(path);
  const GuardVerdict verdict = GuardHostChange(facts, HostChange::kMakeFolder);
  if (verdict != GuardVerdict::kAllowed) {
    Explain(why, NativePath(path) + ": " + RefusalReason(facts, HostChange::kMakeFolder));
    return verdict == GuardVerdict::kTaken ? CreateResult::kExists : CreateResult::kFailed;
  }
  const std::string native = Landing(facts, verdict);
  if (mkdir(native.c_str(), 0777) != 0) {
    const bool taken = errno == EEXIST;
    Explain(why, SystemReason("mkdir", native));
    return taken ? CreateResult::kExists : CreateResult::kFailed;
  }
  struct stat owner;
  if (geteuid() == 0 && stat(facts.folder.c_str(), &owner) == 0) {
    static_cast<void>(lchown(native.c_str(), owner.st_uid, owner.st_gid));
  }
  return CreateResult::kCreated;
}

bool RemoveEmptyFolder(const std::string& path, std::string* why) {
  return RemoveGuarded(path, HostChange::kRemoveFolder, rmdir, "rmdir", why);
}

bool AppendToLog(const std::string& path, std::string_view bytes, std::string* why) {
  const PathFacts facts = LookAtPath(path);
  if (!MayWriteLog(facts, GivenInsideHost(path, facts))) {
    return Explain(why, NativePath(path) + ": refused: no log may be written there");
  }
  const std::string native = JoinPath(facts.folder, facts.name);
  Descriptor file(OpenNoWait(native, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0666));
  struct stat info;
  if (file.get() < 0 || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      (facts.kind == PathKind::kRegular && !SameFile(info, facts))) {
    return Explain(why, SystemReason("open", native));
  }
  const bool written = WriteAll(file.get(), bytes) || Explain(why, SystemReason("write", native));
  return file.Close() && written;
}

LockResult LockHostFolder(const std::string& path, int wait_seconds, HostLock& lock,
                          std::string* why) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  while (true) {
    const PathFacts facts = LookAtPath(path);
    const std::string native = Landing(facts, GuardHostChange(facts, HostChange::kLock));
    if (native.empty()) {
      Explain(why, NativePath(path) + ": " + RefusalReason(facts, HostChange::kLock));
      return LockResult::kFailed;
    }
    const int fd = OpenNoWait(native, O_RDONLY | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) {
      Explain(why, SystemReason("open", native));
      return LockResult::kFailed;
    }
    if (facts.kind == PathKind::kMissing) {
      TakeOverFolderOwnerAndMode(fd, facts.folder);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The holder before may have removed the file as it let go: hold the
      // lock only on the file that is still there.
      struct stat held;
      struct stat now;
      if (fstat(fd, &held) == 0 && lstat(native.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
          held.st_dev == now.st_dev) {
        lock.handle = fd;
        lock.path = native;
        return LockResult::kLocked;
      }
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      Explain(why, SystemReason("flock", native));
      close(fd);
      return LockResult::kFailed;
    }
    close(fd);
    if (std::chrono::steady_clock::now() >= deadline) {
      return LockResult::kBusy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void UnlockHostFolder(HostLock& lock) {
  if (lock.handle < 0) {
    return;
  }
  // Still the file locked: the name is removed while the lock is held.
  struct stat held;
  struct stat now;
  if (fstat(static_cast<int>(lock.handle), &held) == 0 && lstat(lock.path.c_str(), &now) == 0 &&
      held.st_ino == now.st_ino && held.st_dev == now.st_dev) {
    unlink(lock.path.c_str());
  }
  close(static_cast<int>(lock.handle));
  lock.handle = -1;
}
