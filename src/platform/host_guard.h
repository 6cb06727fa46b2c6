// The guard every change to a file of the host passes, the same on every
// platform. A platform body walks to the file's folder from the host folder it
// holds, looks at the name there, and hands the facts here; only when the
// guard allows the change does the body carry it out, on the folder it still
// holds (or, through a link, on the folder of the link's target, held the same
// way). So what the guard judged is what is changed, also when a folder of the
// host is swapped for a link meanwhile.
//
// The rules, for every change:
//   - the file's folder lies inside the host folder once every link is
//     followed, and the name is a name (not empty, "." or "..");
//   - only a regular file is read or written, or a name that is free where a
//     file is made;
//   - a link is followed to write only when it stays inside the host folder
//     and was made by the owner of the file it leads to or by the user the run
//     belongs to (a link another user planted in a shared folder is not);
//   - a file with more than one name (a hard link) is never written in place,
//     so that no other name, inside the host or outside, changes with it;
//   - a removal removes the name, never the file a link leads to.
#ifndef FENRO_PLATFORM_HOST_GUARD_H_
#define FENRO_PLATFORM_HOST_GUARD_H_

#include <cstdint>
#include <string>

enum class PathKind {
  kMissing,  // nothing of that name (for a link: it leads nowhere)
  kRegular,
  kFolder,
  kLink,   // a symbolic link (symlink), or another redirection: a junction, a reparse point
  kOther,  // a device, pipe, socket
};

// What a platform body finds at a path. Paths are in one comparable form: full,
// every link followed, '/' between folders, and lower-cased where the file
// system ignores letter case.
struct PathFacts {
  std::string host;    // the host folder
  std::string folder;  // the path's folder; empty when it is missing
  std::string name;    // the last part of the path as given
  PathKind kind = PathKind::kMissing;
  // For a link: what it leads to, where, whether it is trusted. For any other
  // kind, `target` is the file itself.
  PathKind target_kind = PathKind::kMissing;
  std::string target;             // full path of the file; empty when missing
  std::uint64_t device = 0;       // which file `target` is: equal device and
  std::uint64_t file = 0;         // file numbers mean the same file
  std::uint64_t link_count = 0;   // names of the file (hard links)
  bool link_trusted = false;      // the link's owner owns its target or runs the program
  bool removes_link_only = true;  // removing the name leaves a link's target alone
};

enum class HostChange {
  kReplaceThroughLink,  // new content in place; a link stays and its target is replaced
  kReplaceName,         // new content in place; a link is replaced itself
  kAppend,              // bytes added at the end of the file in place
  kCutTail,             // the end of the file cut off in place
  kCreate,              // a new file; the name must be free
  kRemove,              // the name removed
  kLock,                // the run's lock file: a regular file or none
  kMakeFolder,          // a new folder; the name must be free
  kRemoveFolder,        // an empty folder removed, never a link in its place
};

enum class [[nodiscard]] GuardVerdict{
    kAllowed,      // change the file at the path itself
    kThroughLink,  // change the file the link leads to (PathFacts::target)
    kTaken,        // kCreate, kMakeFolder: something of that name is there; it stays
    kRefused,      // nothing may be done; it counts as a failed write
};

// The guard's answer: what may be done, and, unless it is kAllowed or
// kThroughLink, why not in a few words (for the reason of a failed operation).
struct [[nodiscard]] GuardDecision {
  GuardVerdict verdict = GuardVerdict::kRefused;
  std::string reason;
};

// Whether the path `facts` describes may be changed that way, and why not.
GuardDecision GuardHostChange(const PathFacts& facts, HostChange change);

// Whether the run may append its messages to the log file `facts` describes:
// a regular file of one name or a free name in an existing folder, never a
// link in its last part; a log given inside the host folder (`given_inside_host`, as the
// user wrote its path, before any link is followed) stays inside it once links
// are followed. Which files the run itself uses is the caller's to check.
bool MayWriteLog(const PathFacts& facts, bool given_inside_host);

// Whether `path`, as the user gave it (relative to the host folder, or
// absolute with '/' between parts), names a place inside the host folder of
// `facts` before any link is followed, where the host folder's path in `facts`
// is also the one the user would write.
bool GivenInsideHost(const std::string& path, const PathFacts& facts);

// A failure and its reason: gives `why`, where there is one and it holds no
// reason yet, `reason`, and returns false (`return FailBecause(why, ...)`).
bool FailBecause(std::string* why, const std::string& reason);

// Whether a full path in the form of PathFacts lies inside `folder` or is it.
bool PathInside(const std::string& path, const std::string& folder);

#endif  // FENRO_PLATFORM_HOST_GUARD_H_
