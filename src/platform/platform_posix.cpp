// POSIX bodies of the platform seam: messages on the terminal, files through
// the POSIX file system. errno is read here and nowhere else.
//
// A map of this file, in the order of the Windows body's (the table of system
// calls is this body's alone):
//   system calls           SystemsOwnCalls, PosixSystemCalls: the table the
//                          calls that touch files go through (system_calls.h)
//   paths and reasons      NativePath, SystemReason
//   descriptors            OpenAt (never waits, never lands on 0, 1 or 2),
//                          Descriptor
//   the held host          Walk, LookAt, WalkTo, HoldLanding: every change
//                          walks from the host folder to the file's folder,
//                          holds it and looks here, the front asks the guard,
//                          and the change is then made with the *at() calls on
//                          the folder held
//   owners and modes       TakeOverOwnerAndMode, NewFileMode, TakeOverFolderOwner
//   messages               ShowMessage
//   reading                LookAtPath, OpenForReading, ReadPiece, ListFolder
//   writing                FileReplacement, AppendToFile, CutFileTail,
//                          MakeCutsDurable, CreateFileWithContent, RemoveFile,
//                          CreateFolder, RemoveEmptyFolder, AppendToLog
//   the lock               LockHostFolder, UnlockHostFolder
//
// The host folder is the current directory, which the kernel holds by what it
// is, not by its name: whatever happens to the names above and in it, AT_FDCWD
// stays that folder. A change never hands the kernel a path of more than one
// part: each folder from the host down is opened relative to the one before
// with O_NOFOLLOW and held, a symbolic link met on the way is read and its
// target walked again from the host (never by the kernel), and the facts the
// guard judges come from the folder held (fstatat with AT_SYMLINK_NOFOLLOW).
// A folder swapped for a link after the walk changes nothing: the run no longer
// goes by its name. Reads may follow links anywhere, as the host's toolbars
// linked from elsewhere are read, so the kernel resolves them from the host.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/disk.h"
#include "platform/platform.h"
#include "platform/replacement_flow.h"
#include "platform/run_plan.h"
#include "platform/system_calls.h"

SystemCalls SystemsOwnCalls() {
  return {
      [](int folder, const char* name, int flags, mode_t mode) {
        return openat(folder, name, flags, mode);
      },
      [](int folder, const char* name, int flags, unsigned long long resolve) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags);
        how.resolve = resolve;
        return static_cast<int>(syscall(SYS_openat2, folder, name, &how, sizeof how));
      },
      read,
      write,
      fsync,
      syncfs,
      ftruncate,
      renameat,
      renameat2,
      unlinkat,
      mkdirat,
  };
}

SystemCalls& PosixSystemCalls() {
  static SystemCalls calls = SystemsOwnCalls();
  return calls;
}

namespace {

SystemCalls& Calls() {
  return PosixSystemCalls();
}

// Reads and writes go in pieces of at most this size.
const std::size_t kChunk = kFilePieceSize;

// The most symbolic links one walk follows, as the kernel's own limit.
const int kMostLinks = 40;

// The installer's path with every '\' turned into '/': the one place where a
// path is turned into the POSIX form.
std::string NativePath(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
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

// Whether an open file is still the one the guard looked at.
bool SameFile(const struct stat& info, const PathFacts& facts) {
  return static_cast<std::uint64_t>(info.st_dev) == facts.device &&
         static_cast<std::uint64_t>(info.st_ino) == facts.file;
}

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

FileStamp StampOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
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

// A descriptor just opened, kept off the numbers of the standard ones: a file
// that got the number of a closed standard descriptor is moved to another
// number at once, and /dev/null takes that place, so no message ever reads
// from it or writes into it; the usual open costs nothing more.
int KeptOffStandardDescriptors(int fd) {
  if (fd < 0 || fd > 2) {
    return fd;
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  OpenStandardDescriptors();
  return moved;
}

// Opens `name` in the folder `folder` (AT_FDCWD: the host) with flags that
// never wait: a pipe without a partner fails at once.
int OpenAt(int folder, const std::string& name, int flags, mode_t mode = 0) {
  return KeptOffStandardDescriptors(
      Calls().openat(folder, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode));
}

// Opens `native`, a path of folder names below the host, as OpenAt does, in
// one call that follows no link on the way, the last part included, and
// never leaves the host: what a walk does a folder at a time, made at once.
// -1 where it cannot (a link on the way, a system without the call).
int OpenBelowHost(const std::string& native, int flags) {
  return KeptOffStandardDescriptors(
      Calls().openat2(AT_FDCWD, native.c_str(), flags | O_NONBLOCK | O_CLOEXEC,
                      RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH));
}

class Descriptor {
 public:
  Descriptor() : fd_(-1) {}
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(-1); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Hands the descriptor over to the caller, who closes it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = fd;
  }
  // Closes now; false when closing reported an error.
  bool Close() { return close(Release()) == 0; }

 private:
  int fd_;
};

// --- The held host -----------------------------------------------------------

// A name in a folder the run holds open: where a change is made.
struct HeldName {
  Descriptor folder;  // -1 when the folder could not be reached
  std::string name;   // the name in it
  std::string path;   // the folder's full path; empty when it was not reached
};

// The host folder's full path as the run that holds the lock of the host
// found it when it took the lock; empty while no lock is held. The run never
// changes its current folder, so the walks of a locked run need not ask again.
std::string& LockedHostPath() {
  static std::string path;
  return path;
}

// The full path of the host folder; empty when it cannot be told.
std::string HostPath() {
  if (!LockedHostPath().empty()) {
    return LockedHostPath();
  }
  char path[PATH_MAX];
  return getcwd(path, sizeof path) == nullptr ? "" : path;
}

// The parts of a path between '/'.
std::deque<std::string> PartsOf(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string ReadLinkAt(int folder, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = readlinkat(folder, name.c_str(), target.data(), target.size());
  target.resize(static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
  return target;
}

// A walk from the host folder down, one folder at a time, each held. A walk
// follows at most kMostLinks symbolic links, whatever it is asked.
class Walk {
 public:
  Walk() : host_(HostPath()) {}

  const std::string& host() const { return host_; }

  // Walks to the folder of `native` (relative to the host, or absolute) and
  // holds it: the result's `folder` is -1 when a folder on the way is missing
  // or is no folder, and `name` is the last part of `native`.
  HeldName To(const std::string& native) {
    std::deque<std::string> parts = PartsOf(native);
    const std::string name = parts.back();
    parts.pop_back();
    HeldName at = FromRoot(native.starts_with('/'), std::move(parts));
    at.name = name;
    if (at.folder.get() < 0) {
      at.path.clear();
    }
    return at;
  }

  // Walks to the file the symbolic link `link` leads to, as To does, and on
  // through a chain of links to its last.
  HeldName Follow(const HeldName& link) {
    HeldName to;
    to.path = link.path;
    to.folder =
        Descriptor(link.folder.get() < 0 ? -1 : fcntl(link.folder.get(), F_DUPFD_CLOEXEC, 3));
    to.name = link.name;
    struct stat info;
    while (to.folder.get() >= 0 &&
           fstatat(to.folder.get(), to.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(info.st_mode)) {
      const std::string target = ReadLinkAt(to.folder.get(), to.name);
      if (target.empty() || ++links_ > kMostLinks) {
        return HeldName();
      }
      to = To(target.front() == '/' ? target : JoinPath(to.path, target));
    }
    return to;
  }

 private:
  // Walks `parts`: from the root of the file system when `absolute`, else from
  // the host.
  HeldName FromRoot(bool absolute, std::deque<std::string> parts) {
    if (!absolute) {
      return Folders(std::move(parts));
    }
    const std::string folder = "/" + Joined(parts);
    if (!PathInside(folder, host_) && !folder.starts_with(host_ + "/")) {
      return Outside(folder);
    }
    return Folders(PartsOf(folder.substr(std::min(folder.size(), host_.size()))));
  }

  // Walks the folders `parts` from the host, each opened with O_NOFOLLOW; a
  // symbolic link among them is read and its target walked in its place; a
  // ".." walks again from the host. A walk that climbs out of the host ends
  // outside.
  HeldName Folders(std::deque<std::string> parts) {
    HeldName at;
    at.folder = Descriptor(OpenAt(AT_FDCWD, ".", O_PATH | O_DIRECTORY));
    std::vector<std::string> below;  // the folders below the host, as walked
    while (at.folder.get() >= 0 && !parts.empty()) {
      const std::string part = parts.front();
      parts.pop_front();
      if (part.empty() || part == ".") {
        continue;
      }
      if (part == "..") {
        if (below.empty()) {
          return Outside(JoinPath(host_, "..") + "/" + Joined(parts));
        }
        // Walked again from the host with the folders kept so far, less the
        // last: a held folder's ".." is never opened, as the folder may have
        // been moved since, out of the host, and its parent with it.
        below.pop_back();
        parts.insert(parts.begin(), below.begin(), below.end());
        below.clear();
        at.folder = Descriptor(OpenAt(AT_FDCWD, ".", O_PATH | O_DIRECTORY));
        continue;
      }
      Descriptor next(OpenAt(at.folder.get(), part, O_PATH | O_DIRECTORY | O_NOFOLLOW));
      if (next.get() >= 0) {
        at.folder = std::move(next);
        below.push_back(part);
        continue;
      }
      const std::string target = errno == ENOENT ? "" : ReadLinkAt(at.folder.get(), part);
      if (target.empty() || ++links_ > kMostLinks) {
        at.folder.Reset(-1);  // missing, no folder, or a loop of links
        break;
      }
      std::deque<std::string> rest = PartsOf(target);
      rest.insert(rest.end(), parts.begin(), parts.end());
      if (target.front() == '/') {
        rest.pop_front();
        return FromRoot(true, std::move(rest));
      }
      parts = std::move(rest);
    }
    at.path = host_;
    for (const std::string& part : below) {
      at.path = JoinPath(at.path, part);
    }
    return at;
  }

  static std::string Joined(const std::deque<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
      joined.append(joined.empty() ? "" : "/").append(part);
    }
    return joined;
  }

  // A folder outside the host, found by the kernel: the guard sees that it
  // lies outside, and nothing is changed there. One that leads back into the
  // host is walked from the host again.
  HeldName Outside(const std::string& path) {
    HeldName at;
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
      return at;
    }
    at.path = real;
    std::free(real);
    if (PathInside(at.path, host_) && ++links_ <= kMostLinks) {
      return Folders(PartsOf(at.path.substr(host_.size())));
    }
    at.folder = Descriptor(OpenAt(AT_FDCWD, at.path, O_PATH | O_DIRECTORY));
    return at;
  }

  std::string host_;
  int links_ = 0;
};

// What the guard is asked about a path: the facts, the name in its folder
// held, and for a symbolic link the file it leads to, held the same way.
struct Look {
  PathFacts facts;
  HeldName at;
  HeldName target;
};

// Which file the look found, as `info` tells of it: the name's own file, or
// the one its link leads to.
void TakeFileFacts(PathFacts& facts, const struct stat& info) {
  facts.target_kind = KindOf(info);
  facts.device = static_cast<std::uint64_t>(info.st_dev);
  facts.file = static_cast<std::uint64_t>(info.st_ino);
  facts.link_count = static_cast<std::uint64_t>(info.st_nlink);
}

// Looks at the name `at` names in the folder it holds, `walk` following a
// link there.
Look LookIn(Walk& walk, HeldName at) {
  Look look;
  look.at = std::move(at);
  PathFacts& facts = look.facts;
  facts.host = walk.host();
  facts.folder = look.at.path;
  facts.name = look.at.name;
  struct stat own;
  if (facts.folder.empty() ||
      fstatat(look.at.folder.get(), facts.name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
    return look;
  }
  facts.kind = KindOf(own);
  facts.target = JoinPath(facts.folder, facts.name);
  struct stat target = own;
  if (facts.kind == PathKind::kLink) {
    look.target = walk.Follow(look.at);
    facts.target = JoinPath(look.target.path, look.target.name);
    if (look.target.path.empty() || fstatat(look.target.folder.get(), look.target.name.c_str(),
                                            &target, AT_SYMLINK_NOFOLLOW) != 0) {
      facts.target.clear();
      return look;
    }
    facts.link_trusted = own.st_uid == target.st_uid || own.st_uid == geteuid();
  }
  TakeFileFacts(facts, target);
  return look;
}

Look LookAt(const std::string& native) {
  Walk walk;
  return LookIn(walk, walk.To(native));
}

// Looks at the name `name` in the held folder `at` names, as LookAt does.
Look LookBeside(const HeldName& at, const std::string& name) {
  HeldName beside;
  beside.folder = Descriptor(at.folder.get() < 0 ? -1 : fcntl(at.folder.get(), F_DUPFD_CLOEXEC, 3));
  beside.path = beside.folder.get() < 0 ? std::string() : at.path;
  beside.name = name;
  Walk walk;
  return LookIn(walk, std::move(beside));
}

// A name opened once, for the look and the change: the guard judges the facts
// of the very file the change then goes to.
struct OpenLook {
  PathFacts facts;
  HeldName at;  // the folder's path and the name; the folder held where a walk reached it
  Descriptor file;
  struct stat info {};
};

// Whether `native` is a path below the host of plain names only: no "." or
// "..", no empty part, not absolute. Such a path names its folder as it is.
bool PlainBelowHost(const std::string& native) {
  const std::deque<std::string> parts = PartsOf(native);
  return std::none_of(parts.begin(), parts.end(), [](const std::string& part) {
    return part.empty() || part == "." || part == "..";
  });
}

// Opens the name `path` leads to with `flags`, never through a link, and looks
// at what it opened: at once where the path is plain and the system can,
// else in the folder a walk holds. Nothing when the folder cannot be reached
// or lies outside the host, or the name cannot be opened that way (a link, a
// file that cannot be opened for writing, none).
std::optional<OpenLook> OpenAndLook(const std::string& path, int flags) {
  OpenLook open;
  Walk walk;
  const std::string native = NativePath(path);
  flags |= O_NOFOLLOW | O_NOCTTY;
  if (PlainBelowHost(native)) {
    open.file = Descriptor(OpenBelowHost(native, flags));
    const std::size_t slash = native.rfind('/');
    open.at.path =
        slash == std::string::npos ? walk.host() : JoinPath(walk.host(), native.substr(0, slash));
    open.at.name = native.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  if (open.file.get() < 0) {
    // A folder outside the host is never opened in: the full way's guard
    // refuses it without opening anything there.
    open.at = walk.To(native);
    if (open.at.folder.get() < 0 || !PathInside(open.at.path, walk.host())) {
      return std::nullopt;
    }
    open.file = Descriptor(OpenAt(open.at.folder.get(), open.at.name, flags));
  }
  if (open.file.get() < 0 || fstat(open.file.get(), &open.info) != 0) {
    return std::nullopt;
  }
  PathFacts& facts = open.facts;
  facts.host = walk.host();
  facts.folder = open.at.path;
  facts.name = open.at.name;
  facts.kind = KindOf(open.info);
  facts.target = JoinPath(facts.folder, facts.name);
  TakeFileFacts(facts, open.info);
  return open;
}

}  // namespace

// Where a walked name is held: the name in its folder, the file a link there
// leads to in its own (taken as the landing when the change goes through the
// link), and, for a change in place, the file opened once for the look.
struct WalkedName::Place {
  HeldName landing;
  HeldName target;
  Descriptor file;
  struct stat info {};
};

WalkedName::WalkedName() = default;
WalkedName::~WalkedName() = default;
WalkedName::WalkedName(WalkedName&&) noexcept = default;
WalkedName& WalkedName::operator=(WalkedName&&) noexcept = default;

namespace {

int InPlaceFlags(HostChange change) {
  return change == HostChange::kAppend ? O_WRONLY | O_APPEND : O_WRONLY;
}

}  // namespace

WalkedName WalkTo(const std::string& path, HostChange change) {
  WalkedName name;
  name.shown = NativePath(path);
  name.place = std::make_unique<WalkedName::Place>();
  WalkedName::Place& place = *name.place;
  // The usual toolbar, a regular file, is opened once for the look and the
  // change in place: the guard judges the facts of the very file opened.
  if (change == HostChange::kAppend || change == HostChange::kCutTail) {
    if (std::optional<OpenLook> open = OpenAndLook(path, InPlaceFlags(change));
        open && open->facts.kind == PathKind::kRegular) {
      name.facts = std::move(open->facts);
      place.landing = std::move(open->at);
      place.file = std::move(open->file);
      place.info = open->info;
      return name;
    }
  }
  Look look = LookAt(name.shown);
  name.facts = std::move(look.facts);
  place.landing = std::move(look.at);
  place.target = std::move(look.target);
  return name;
}

bool HoldLanding(WalkedName& name) {
  WalkedName::Place& place = *name.place;
  if (name.verdict == GuardVerdict::kThroughLink) {
    place.landing = std::move(place.target);
  }
  // A file opened once for the look is held itself.
  return place.file.get() >= 0 || place.landing.folder.get() >= 0;
}

namespace {

// The name `name` in the held folder `at` names, looked at as WalkTo does.
WalkedName WalkBeside(const HeldName& at, const std::string& name) {
  WalkedName beside;
  beside.shown = JoinPath(at.path, name);
  beside.place = std::make_unique<WalkedName::Place>();
  Look look = LookBeside(at, name);
  beside.facts = std::move(look.facts);
  beside.place->landing = std::move(look.at);
  beside.place->target = std::move(look.target);
  return beside;
}

}  // namespace

WalkedName WalkBesideLanding(const WalkedName& name, std::string_view suffix) {
  const HeldName& at = name.place->landing;
  return WalkBeside(at, at.name + std::string(suffix));
}

WalkedName WalkToLog(const std::string& path, bool& given_inside_host) {
  WalkedName name = WalkTo(path, HostChange::kCreate);
  given_inside_host = GivenInsideHost(path, name.facts);
  return name;
}

namespace {

bool IsReadOnly(const struct stat& info) {
  return (info.st_mode & 0222) == 0;
}

ssize_t ReadRetrying(int fd, char* into, std::size_t size) {
  ssize_t got = 0;
  do {
    got = Calls().read(fd, into, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = Calls().write(fd, bytes.data(), std::min(bytes.size(), kChunk));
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

// In a privileged run, the owner and group of the held folder `folder` go to
// the file or folder `name` in it, so that a run as another user finds what
// the run made as its own would have been.
void TakeOverFolderOwner(int folder, const std::string& name) {
  struct stat owner;
  if (geteuid() == 0 && fstat(folder, &owner) == 0) {
    static_cast<void>(
        fchownat(folder, name.c_str(), owner.st_uid, owner.st_gid, AT_SYMLINK_NOFOLLOW));
  }
}

// Gives a file made anew by the run, created private, its place among the
// host's files: the usual permission bits of a new file and, in a privileged
// run, the owner and group of its folder.
bool TakeOverFolderOwnerAndMode(int fd, int folder) {
  struct stat owner;
  if (geteuid() == 0 && fstat(folder, &owner) == 0) {
    static_cast<void>(fchown(fd, owner.st_uid, owner.st_gid));
  }
  return fchmod(fd, NewFileMode()) == 0;
}

// The stamp of the file `name` in the held folder `folder` now, a link
// followed; all zeros when it is missing.
FileStamp StampNow(int folder, const std::string& name) {
  struct stat info;
  return fstatat(folder, name.c_str(), &info, 0) == 0 ? StampOf(info) : FileStamp{};
}

// The stamp of the name `name` in the held folder `folder` now, a link there
// not followed; all zeros when it is missing.
FileStamp NameStampNow(int folder, const std::string& name) {
  struct stat info;
  return folder >= 0 && fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
             ? StampOf(info)
             : FileStamp{};
}

}  // namespace

void LoadLibrariesFromSystemOnly() {}

std::string TextAsUtf8(std::string_view text) {
  return std::string(text);
}

BoxLayout LayoutOfBoxes() {
  return {};
}

void ShowMessage(const std::string& text, const std::string& caption) {
  OpenStandardDescriptors();
  const std::string box = "[" + caption + "]\n" + text + "\nPress Enter to continue...\n";
  std::fwrite(box.data(), 1, box.size(), stdout);
  std::fflush(stdout);
  int c = 0;
  while ((c = std::getchar()) != EOF && c != '\n') {
  }
}

PathFacts LookAtPathOnDisk(const std::string& path) {
  return LookAt(NativePath(path)).facts;
}

ReadResult OpenForReadingOnDisk(const std::string& path, ReadHandle& file, FileStamp* stamp,
                                FileIdentity* identity, std::string* why) {
  const int fd = OpenAt(AT_FDCWD, NativePath(path), O_RDONLY);
  if (fd < 0) {
    // A part of the path that is no folder leaves nothing to read there, as
    // on Windows.
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    FailBecause(why, SystemReason("open", path));
    return missing ? ReadResult::kMissing : ReadResult::kFailed;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    FailBecause(why, path + ": not a regular file");
    return ReadResult::kNotAFile;
  }
  if (stamp != nullptr) {
    *stamp = StampOf(info);
  }
  if (identity != nullptr) {
    *identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  }
  file.handle = fd;
  file.size_at_open = static_cast<std::uint64_t>(info.st_size);
  return ReadResult::kRead;
}

std::int64_t ReadPieceOnDisk(const ReadHandle& file, char* into, std::size_t size,
                             std::string* why) {
  // A regular file gives fewer bytes than asked only where it ends; the loop
  // covers the most one read may move.
  const std::size_t most_per_read = std::size_t{1} << 30;
  std::size_t done = 0;
  while (done < size) {
    const std::size_t want = std::min(size - done, most_per_read);
    const ssize_t got = ReadRetrying(static_cast<int>(file.handle), into + done, want);
    if (got < 0) {
      FailBecause(why, SystemReason("read"));
      return -1;
    }
    done += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < want) {
      break;
    }
  }
  return static_cast<std::int64_t>(done);
}

std::uint64_t SizeOfOpenFileOnDisk(const ReadHandle& file) {
  return file.size_at_open;  // told by the open's fstat, a moment before
}

void CloseForReadingOnDisk(ReadHandle& file) {
  if (file.handle >= 0) {
    close(static_cast<int>(file.handle));
    file.handle = -1;
  }
}

void CloseReplacedForReadingOnDisk(ReadHandle& file) {
  // Below this the close costs less than starting a thread is worth.
  constexpr std::uint64_t kClosedBeside = std::uint64_t{16} << 20;
  if (file.handle < 0 || file.size_at_open < kClosedBeside) {
    return CloseForReadingOnDisk(file);
  }
  const int descriptor = static_cast<int>(file.handle);
  file.handle = -1;
  try {
    std::thread([descriptor] { close(descriptor); }).detach();
  } catch (...) {  // no thread to be had: the close waits
    close(descriptor);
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

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries,
                HiddenEntries hidden) {
  const int fd = OpenAt(AT_FDCWD, NativePath(folder), O_RDONLY | O_DIRECTORY);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    const bool absent = errno == ENOENT || errno == ENOTDIR;
    if (fd >= 0) {
      close(fd);
    }
    return absent;
  }
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." ||
        (name.starts_with('.') && hidden == HiddenEntries::kLeftOut)) {
      continue;
    }
    bool is_folder = entry->d_type == DT_DIR;
    struct stat info;
    if (entry->d_type == DT_UNKNOWN &&
        fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      is_folder = S_ISDIR(info.st_mode);
    }
    entries.push_back({name, is_folder});
  }
  const bool complete = errno == 0;
  closedir(dir);
  return complete;
}

struct FileReplacement::State : ReplacementFlow<FileReplacement::State> {
  HeldName landing;     // where the content lands, links resolved as asked
  std::string target;   // its full path, for reasons
  std::string scratch;  // the name of the scratch file beside it
  std::string reason;   // why the new content cannot be put in place
  int old_fd = -1;      // the present content, while it still matches
  struct stat old_file = {};
  bool old_exists = false;
  int scratch_fd = -1;
  std::vector<char> piece;  // for comparing

  int folder() const { return landing.folder.get(); }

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
    scratch_fd = OpenAt(folder(), scratch, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    return scratch_fd >= 0 || FailBecause(&reason, SystemReason("open", target + kScratchSuffix));
  }
  WalkedName WalkToStale() const { return WalkBeside(landing, scratch); }
  bool HasScratch() const { return scratch_fd >= 0; }
  bool WriteScratch(std::string_view bytes) {
    return WriteAll(scratch_fd, bytes) ||
           FailBecause(&reason, SystemReason("write", target + kScratchSuffix));
  }
  bool CopyPresent(std::uint64_t length) {
    // In the kernel where it can (unless the described content holds the
    // bytes too); a file system that cannot copies through a buffer no larger
    // than the bytes.
    const bool in_kernel = InKernelCopy();
    off_t from = 0;
    while (in_kernel && static_cast<std::uint64_t>(from) < length) {
      const std::uint64_t rest = length - static_cast<std::uint64_t>(from);
      const ssize_t copied =
          copy_file_range(old_fd, &from, scratch_fd, nullptr,
                          static_cast<std::size_t>(std::min<std::uint64_t>(rest, kChunk)), 0);
      if (copied <= 0) {
        break;
      }
    }
    if (from > 0 && static_cast<std::uint64_t>(from) < length) {
      return FailBecause(&reason, SystemReason("copy_file_range", target));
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
        return FailBecause(&reason, SystemReason("read", target));
      }
      if (!AddToScratch(std::string_view(piece.data(), static_cast<std::size_t>(got)))) {
        return false;
      }
      done += static_cast<std::uint64_t>(got);
    }
    return true;
  }
  FileStamp TargetStamp() const { return StampNow(folder(), landing.name); }
  // The stamp of the name the new content takes, a link there not followed.
  FileStamp NameStamp() const { return NameStampNow(folder(), landing.name); }
  bool ReadyStaged(std::string* why, FileStamp& staged) { return ReadyScratch(why, &staged); }
  void DropScratch() { Calls().unlinkat(folder(), scratch.c_str(), 0); }
  bool MaySwapLater(std::string*) const { return true; }  // a rename waits for nobody

  // Readies the written scratch file to take the target's place: the
  // target's owner and permission bits (or a new file's), flushed to disk,
  // closed. Its stamp goes to `staged`; false, the scratch
  // file removed, when any of it fails.
  bool ReadyScratch(std::string* why, FileStamp* staged = nullptr) {
    const int fd = std::exchange(scratch_fd, -1);
    const std::string shown = target + kScratchSuffix;
    struct stat info = {};
    bool done = (old_exists ? TakeOverOwnerAndMode(fd, old_file)
                            : TakeOverFolderOwnerAndMode(fd, folder())) ||
                FailBecause(why, SystemReason("fchmod", shown));
    done = done && (Calls().fsync(fd) == 0 || FailBecause(why, SystemReason("fsync", shown)));
    done = done && (staged == nullptr || fstat(fd, &info) == 0 ||
                    FailBecause(why, SystemReason("fstat", shown)));
    done = (close(fd) == 0 || FailBecause(why, SystemReason("close", shown))) && done;
    if (!done) {
      Calls().unlinkat(folder(), scratch.c_str(), 0);
    } else if (staged != nullptr) {
      *staged = StampOf(info);
    }
    return done;
  }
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
  WalkedName name;
  if (!s.Begin(path, links, name, &s.reason)) {
    return;
  }
  s.landing = std::move(name.place->landing);
  s.target = JoinPath(s.landing.path, s.landing.name);
  s.scratch = s.landing.name + kScratchSuffix;
  // The landing is never a link: a link in place of a name replaced itself is
  // not read, and one that took the place of the file after the guard looked
  // fails the open.
  s.old_fd = OpenAt(s.folder(), s.landing.name, O_RDONLY | O_NOFOLLOW);
  if (s.old_fd < 0 && errno != ENOENT && errno != ELOOP) {
    s.failed = !FailBecause(&s.reason, SystemReason("open", s.target));
  }
  s.old_exists = s.old_fd >= 0;
  if (s.old_exists && (fstat(s.old_fd, &s.old_file) != 0 || !S_ISREG(s.old_file.st_mode))) {
    s.failed = !FailBecause(&s.reason, s.target + ": not a regular file");
  }
  s.matches = s.old_exists && !s.failed;
  const bool writable =
      !s.old_exists || (!IsReadOnly(s.old_file) &&
                        faccessat(s.folder(), s.landing.name.c_str(), W_OK, AT_EACCESS) == 0);
  if (!writable) {
    s.failed = !FailBecause(&s.reason, s.target + ": read-only");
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
    Calls().unlinkat(s.folder(), s.scratch.c_str(), 0);
  }
  delete state_;
}

void FileReplacement::Present(std::string_view window, std::uint64_t offset) {
  state_->Present(window, offset);
}

void FileReplacement::Write(std::string_view bytes) {
  state_->Write(bytes);
}

void FileReplacement::NotReadAgain() {
  state_->NotReadAgain();
}

ReplaceResult FileReplacement::Commit(const FileStamp* expected, std::string* why) {
  State& s = *state_;
  if (const std::optional<ReplaceResult> settled = s.Settle(expected)) {
    if (*settled == ReplaceResult::kFailed) {
      FailBecause(why, s.reason.empty() ? s.target + ": cannot be replaced" : s.reason);
    }
    return *settled;
  }
  if (const std::optional<ReplaceResult> described = s.CommitDescribed(expected, why)) {
    return *described;
  }
  const bool done = s.ReadyScratch(why);
  const bool changed = done && expected != nullptr && s.TargetStamp() != *expected;
  const bool renamed =
      done && !changed &&
      (Calls().renameat(s.folder(), s.scratch.c_str(), s.folder(), s.landing.name.c_str()) == 0 ||
       FailBecause(why, SystemReason("rename", s.target)));
  if (!renamed) {
    if (done) {
      Calls().unlinkat(s.folder(), s.scratch.c_str(), 0);
    }
    return changed ? ReplaceResult::kChanged : ReplaceResult::kFailed;
  }
  // The folder is not synced: the content went to disk before the rename, so
  // after a crash the name holds the old file or the new one, whole, and the
  // file system makes the rename durable within seconds.
  return ReplaceResult::kReplaced;
}

namespace {

// Appends `bytes` to the open file `file` (`info` its state at the open),
// which the guard allowed, in a single write; cut back to its old length when
// the write fails.
bool AppendThrough(Descriptor& file, const struct stat& info, std::string_view bytes,
                   const std::string& shown, std::string* why) {
  ssize_t written = 0;
  do {
    written = Calls().write(file.get(), bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(bytes.size())) {
    FailBecause(why, written < 0 ? SystemReason("write", shown) : shown + ": written in part");
    static_cast<void>(Calls().ftruncate(file.get(), info.st_size));
    return false;
  }
  return file.Close() || FailBecause(why, SystemReason("close", shown));
}

// A file opened to be changed in place (an append, a cut), as the guard
// allowed it: the very file the change goes to.
struct InPlace {
  Descriptor file;
  struct stat info {};
  std::string shown;  // its full path, for a reason
};

// Opens the file the guard let `change` (kAppend, kCutTail) land on: the one
// the walk opened for its look, or else opened now in the folder held.
// Nothing, with `why`, when the file is not the regular file of one name the
// guard saw.
std::optional<InPlace> OpenInPlace(WalkedName& name, HostChange change, std::string* why) {
  WalkedName::Place& place = *name.place;
  const HeldName& at = place.landing;
  InPlace opened;
  opened.shown = JoinPath(at.path, at.name);
  if (place.file.get() >= 0) {
    opened.file = std::move(place.file);
    opened.info = place.info;
    return opened;
  }
  opened.file = Descriptor(OpenAt(at.folder.get(), at.name, InPlaceFlags(change) | O_NOFOLLOW));
  if (opened.file.get() < 0 || fstat(opened.file.get(), &opened.info) != 0) {
    FailBecause(why, SystemReason("open", opened.shown));
    return std::nullopt;
  }
  if (!S_ISREG(opened.info.st_mode) || !SameFile(opened.info, name.facts) ||
      opened.info.st_nlink != 1) {
    FailBecause(why, opened.shown + ": changed while the guard looked at it");
    return std::nullopt;
  }
  return opened;
}

}  // namespace

bool AppendToFileOnDisk(WalkedName& name, std::string_view bytes, std::string* why,
                        const FileStamp* expected) {
  std::optional<InPlace> opened = OpenInPlace(name, HostChange::kAppend, why);
  if (!opened) {
    return false;
  }
  if (IsReadOnly(opened->info)) {
    return FailBecause(why, opened->shown + ": read-only");
  }
  if (expected != nullptr && StampOf(opened->info) != *expected) {
    return FailBecause(why, opened->shown + ": changed since it was looked at");
  }
  return AppendThrough(opened->file, opened->info, bytes, opened->shown, why);
}

namespace {

// One descriptor on each file system a cut was made on since the cuts were
// last made durable: syncfs on it makes them all durable in one call.
std::vector<std::pair<dev_t, Descriptor>>& FileSystemsCut() {
  static std::vector<std::pair<dev_t, Descriptor>> cut;
  return cut;
}

void NoteCutOn(int fd, dev_t device) {
  std::vector<std::pair<dev_t, Descriptor>>& cut = FileSystemsCut();
  if (std::none_of(cut.begin(), cut.end(),
                   [device](const auto& on) { return on.first == device; })) {
    cut.emplace_back(device, Descriptor(fcntl(fd, F_DUPFD_CLOEXEC, 3)));
  }
}

}  // namespace

FileChange CutFileTailOnDisk(WalkedName& name, std::uint64_t kept, const FileStamp& expected,
                             std::string* why) {
  std::optional<InPlace> opened = OpenInPlace(name, HostChange::kCutTail, why);
  if (!opened) {
    return FileChange::kFailed;
  }
  const struct stat& info = opened->info;
  if (StampOf(info) != expected || kept > static_cast<std::uint64_t>(info.st_size)) {
    return FileChange::kChangedSince;
  }
  if (IsReadOnly(info)) {
    FailBecause(why, opened->shown + ": read-only");
    return FileChange::kFailed;
  }
  if (Calls().ftruncate(opened->file.get(), static_cast<off_t>(kept)) != 0) {
    FailBecause(why, SystemReason("ftruncate", opened->shown));
    return FileChange::kFailed;
  }
  NoteCutOn(opened->file.get(), info.st_dev);
  return opened->file.Close() || FailBecause(why, SystemReason("close", opened->shown))
             ? FileChange::kDone
             : FileChange::kFailed;
}

ChangeLook LookBeforeChangeOnDisk(WalkedName& name, HostChange change, std::string* why) {
  ChangeLook look;
  look.verdict = name.verdict;
  look.facts = name.facts;
  if (!name.Landed()) {
    return look;
  }
  if (change == HostChange::kAppend || change == HostChange::kCutTail) {
    if (std::optional<InPlace> opened = OpenInPlace(name, change, why)) {
      look.landing_usable = true;
      look.writable = !IsReadOnly(opened->info);
      look.stamp = StampOf(opened->info);
    }
  } else if (change == HostChange::kRemove) {
    const HeldName& at = name.place->landing;
    look.stamp = NameStampNow(at.folder.get(), at.name);
  }
  return look;
}

bool MakeCutsDurable(std::string* why) {
  bool durable = true;
  for (const auto& [device, on] : FileSystemsCut()) {
    durable = (on.get() >= 0 && Calls().syncfs(on.get()) == 0) ||
              FailBecause(why, SystemReason("syncfs", "the host's files"));
  }
  FileSystemsCut().clear();
  return durable;
}

bool RunsArePlanned() {
  return true;
}

FileChange PutStagedInPlaceOnDisk(WalkedName& name, const FileStamp& before,
                                  const FileStamp& staged, std::string* why) {
  const HeldName& at = name.place->landing;
  if (at.folder.get() < 0) {
    return FileChange::kFailed;
  }
  const std::string scratch = at.name + kScratchSuffix;
  struct stat info;
  const FileStamp now = fstatat(at.folder.get(), at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                            ? StampOf(info)
                            : FileStamp();
  if (now != FileStamp() && SameFileAndSize(now, staged)) {
    return FileChange::kDone;  // made already
  }
  const bool scratch_as_staged =
      fstatat(at.folder.get(), scratch.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(info.st_mode) && SameFileAndSize(StampOf(info), staged);
  if (!scratch_as_staged || now != before) {
    return FileChange::kChangedSince;
  }
  const int folder = at.folder.get();
  // The file replaced stays open across the rename, so that what the system
  // cached of it is freed as it is let go of, beside the rest of the run.
  ReadHandle replaced;
  replaced.handle = before == FileStamp() ? -1 : OpenAt(folder, at.name, O_RDONLY | O_NOFOLLOW);
  replaced.size_at_open = before.size;
  const bool renamed =
      before == FileStamp()
          ? Calls().renameat2(folder, scratch.c_str(), folder, at.name.c_str(), RENAME_NOREPLACE) ==
                    0 ||
                ((errno == EINVAL || errno == ENOSYS) &&
                 linkat(folder, scratch.c_str(), folder, at.name.c_str(), 0) == 0 &&
                 Calls().unlinkat(folder, scratch.c_str(), 0) == 0)
          : Calls().renameat(folder, scratch.c_str(), folder, at.name.c_str()) == 0;
  if (!renamed) {
    const bool taken = errno == EEXIST;
    FailBecause(why, SystemReason("rename", JoinPath(at.path, at.name)));
    CloseForReading(replaced);
    return taken ? FileChange::kChangedSince : FileChange::kFailed;
  }
  CloseReplacedForReading(replaced);
  return FileChange::kDone;
}

bool MakeHostDurable(std::string* why) {
  const bool cuts = MakeCutsDurable(why);
  const Descriptor host(OpenAt(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY));
  const bool synced = (host.get() >= 0 && Calls().syncfs(host.get()) == 0) ||
                      FailBecause(why, SystemReason("syncfs", "the host's files"));
  return synced && cuts;
}

namespace {

// Gives the scratch file the name `name` in the held folder unless something
// has it; false with `taken` set when something has.
bool NameWithoutReplacing(int folder, const std::string& scratch, const std::string& name,
                          bool& taken) {
  if (Calls().renameat2(folder, scratch.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EINVAL || errno == ENOSYS) {  // a file system without the flag
    if (linkat(folder, scratch.c_str(), folder, name.c_str(), 0) == 0) {
      Calls().unlinkat(folder, scratch.c_str(), 0);
      return true;
    }
  }
  taken = errno == EEXIST;
  return false;
}

}  // namespace

CreateResult CreateFileWithContentOnDisk(WalkedName& walked, std::string_view bytes,
                                         std::string* why) {
  const HeldName& at = walked.place->landing;
  const int folder = at.folder.get();
  const std::string& name = at.name;
  const std::string scratch = name + kScratchSuffix;
  const std::string shown = JoinPath(at.path, scratch);
  Descriptor file(OpenAt(folder, scratch, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  if (file.get() < 0) {
    FailBecause(why, SystemReason("open", shown));
    return CreateResult::kFailed;
  }
  bool written = (WriteAll(file.get(), bytes) || FailBecause(why, SystemReason("write", shown))) &&
                 (TakeOverFolderOwnerAndMode(file.get(), folder) ||
                  FailBecause(why, SystemReason("fchmod", shown))) &&
                 (Calls().fsync(file.get()) == 0 || FailBecause(why, SystemReason("fsync", shown)));
  written = (file.Close() || FailBecause(why, SystemReason("close", shown))) && written;
  bool taken = false;
  if (!written || !NameWithoutReplacing(folder, scratch, name, taken)) {
    if (written) {
      FailBecause(why, SystemReason("rename", JoinPath(at.path, name)));
    }
    Calls().unlinkat(folder, scratch.c_str(), 0);
    return taken ? CreateResult::kExists : CreateResult::kFailed;
  }
  return CreateResult::kCreated;
}

bool RemoveFileOnDisk(WalkedName& name, std::string* why) {
  // The name in the folder held, never what a link in its place leads to.
  const HeldName& at = name.place->landing;
  return at.folder.get() >= 0 &&
         (Calls().unlinkat(at.folder.get(), at.name.c_str(), 0) == 0 ||
          FailBecause(why, SystemReason("unlink", JoinPath(at.path, at.name))));
}

CreateResult CreateFolderOnDisk(WalkedName& name, std::string* why) {
  const HeldName& at = name.place->landing;
  if (Calls().mkdirat(at.folder.get(), at.name.c_str(), 0777) != 0) {
    const bool taken = errno == EEXIST;
    FailBecause(why, SystemReason("mkdir", JoinPath(at.path, at.name)));
    return taken ? CreateResult::kExists : CreateResult::kFailed;
  }
  TakeOverFolderOwner(at.folder.get(), at.name);
  return CreateResult::kCreated;
}

FolderRemoval RemoveEmptyFolderOnDisk(WalkedName& name, std::string* why) {
  const HeldName& at = name.place->landing;
  if (at.folder.get() < 0) {
    return FolderRemoval::kKept;
  }
  const std::string shown = JoinPath(at.path, at.name);
  if (Calls().unlinkat(at.folder.get(), at.name.c_str(), AT_REMOVEDIR) == 0) {
    return FolderRemoval::kRemoved;
  }
  const bool kept = errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT || errno == ENOTDIR;
  FailBecause(why, SystemReason("rmdir", shown));
  return kept ? FolderRemoval::kKept : FolderRemoval::kFailed;
}

bool AppendToLogOnDisk(WalkedName& name, std::string_view bytes, std::string* why, bool whole) {
  const HeldName& at = name.place->landing;
  const std::string shown = JoinPath(at.path, at.name);
  Descriptor file(
      OpenAt(at.folder.get(), at.name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0666));
  struct stat info;
  if (file.get() < 0 || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      (name.facts.kind == PathKind::kRegular && !SameFile(info, name.facts))) {
    return FailBecause(why, SystemReason("open", shown));
  }
  if (info.st_nlink != 1) {
    return FailBecause(why, shown + ": refused: a file with other names");
  }
  if (whole && ftruncate(file.get(), 0) != 0) {
    return FailBecause(why, SystemReason("ftruncate", shown));
  }
  const bool written =
      WriteAll(file.get(), bytes) || FailBecause(why, SystemReason("write", shown));
  return file.Close() && written;
}

namespace {

// Whether the open lock file `fd` still has the name `name` in the held folder.
bool StillNamed(int fd, int folder, const std::string& name) {
  struct stat held;
  struct stat now;
  return fstat(fd, &held) == 0 && fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(held, now);
}

}  // namespace

LockTry TryLockOnDisk(WalkedName& name, FoundLockFile found, HostLock& lock, std::string* why) {
  HeldName& at = name.place->landing;
  const int fd = OpenAt(at.folder.get(), at.name, O_RDONLY | O_CREAT | O_NOFOLLOW, 0600);
  if (fd < 0) {
    FailBecause(why, SystemReason("open", JoinPath(at.path, at.name)));
    return LockTry::kFailed;
  }
  if (name.facts.kind == PathKind::kMissing) {
    TakeOverFolderOwnerAndMode(fd, at.folder.get());
  }
  lock.kept = name.facts.kind != PathKind::kMissing && found == FoundLockFile::kKept;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // The holder before may have removed the file as it let go: hold the
    // lock only on the file that is still there.
    if (StillNamed(fd, at.folder.get(), at.name)) {
      lock.handle = fd;
      lock.folder = at.folder.Release();
      lock.name = at.name;
      LockedHostPath() = name.facts.host;
      return LockTry::kLocked;
    }
  } else if (errno != EWOULDBLOCK && errno != EINTR) {
    FailBecause(why, SystemReason("flock", JoinPath(at.path, at.name)));
    close(fd);
    return LockTry::kFailed;
  }
  close(fd);
  return LockTry::kBusy;
}

void WaitBeforeLockTry() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void UnlockHostFolder(HostLock& lock) {
  if (lock.handle < 0) {
    return;
  }
  // Still the file locked: the name is removed while the lock is held.
  const int fd = static_cast<int>(lock.handle);
  const int folder = static_cast<int>(lock.folder);
  if (!lock.kept && StillNamed(fd, folder, lock.name)) {
    Calls().unlinkat(folder, lock.name.c_str(), 0);
  }
  close(fd);
  close(folder);
  lock.handle = -1;
  lock.folder = -1;
  LockedHostPath().clear();
}
