// What each platform body does on disk: the primitive operations below the
// described changes. The portable front (host_files.cpp) defines the file
// operations of platform.h on these: while a run describes its changes (a
// preview, a plan), it asks LookBeforeChangeOnDisk what a change would meet
// and records the change (described_changes.h); otherwise it hands the change
// to the body, which makes it. Either way the front asks the guard first, on
// the name the body walked to (AskGuard). So no body asks whether changes are
// described, nor the guard: each carries out what it is given, on the folders
// it holds.
//
// Each change here is the platform.h function of the same name without
// "OnDisk", with the same contract for a run that makes its changes, made on
// the name the guard let it land on.
#ifndef FENRO_PLATFORM_DISK_H_
#define FENRO_PLATFORM_DISK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host_guard.h"
#include "platform/platform.h"

// --- Reading -----------------------------------------------------------------
PathFacts LookAtPathOnDisk(const std::string& path);
// Which file an open file is: its stamp's device and file numbers, as a
// described change's step names the file it found.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
};
// `stamp`, when given, receives the stamp of the file opened; `identity`,
// when given, its identity, which some systems tell quicker than a stamp.
ReadResult OpenForReadingOnDisk(const std::string& path, ReadHandle& file, FileStamp* stamp,
                                FileIdentity* identity, std::string* why);
std::int64_t ReadPieceOnDisk(const ReadHandle& file, char* into, std::size_t size,
                             std::string* why);
std::uint64_t SizeOfOpenFileOnDisk(const ReadHandle& file);
void CloseForReadingOnDisk(ReadHandle& file);
void CloseReplacedForReadingOnDisk(ReadHandle& file);

// --- The guard -----------------------------------------------------------------
// How every change reaches a host file. The body walks to the file's folder
// from the host folder it holds and looks at the name there (WalkTo); the
// front asks the guard of host_guard.h on what the body found (AskGuard); where
// the guard lets the change be made, the body holds where it lands
// (HoldLanding): the name in its folder, or the file a link leads to, its
// folder walked to from the host the same way.
// The body then makes the change on the folder it holds: what the guard judged
// is what is changed, also when a folder of the host is swapped for a link
// meanwhile. Where the body holds the name is its own (Place).
struct WalkedName {
  WalkedName();
  ~WalkedName();
  WalkedName(WalkedName&&) noexcept;
  WalkedName& operator=(WalkedName&&) noexcept;

  PathFacts facts;                                // as the body found the name
  GuardVerdict verdict = GuardVerdict::kRefused;  // the guard's answer, once asked
  std::string shown;                              // the path as a reason names it
  struct Place;
  std::unique_ptr<Place> place;

  // Whether the change may be made: at the name, or through the link.
  bool Landed() const {
    return verdict == GuardVerdict::kAllowed || verdict == GuardVerdict::kThroughLink;
  }
};

// Walks to `path` and looks at the name there, for `change`. For kAppend and
// kCutTail the body may open the file once, for the look and the change.
WalkedName WalkTo(const std::string& path, HostChange change);

// Holds where the change the guard let be made at `name` lands (its verdict
// kAllowed or kThroughLink): the name in the folder the walk holds, or, through
// a link, the file it leads to, its folder walked to from the host; false when
// that folder is not held.
bool HoldLanding(WalkedName& name);

// Looks, as WalkTo does, at the name `suffix` makes of the one `name`'s change
// lands on, in the folder held there: the run's own scratch name beside it.
WalkedName WalkBesideLanding(const WalkedName& name, std::string_view suffix);

// Walks to the log file `path` as WalkTo does, also where it lies outside the
// host folder; `given_inside_host` tells whether the path, as the user wrote
// it, names a place inside the host folder before any link is followed.
WalkedName WalkToLog(const std::string& path, bool& given_inside_host);

// Defined by the front: walks to `path` and asks the guard whether it may be
// changed that way, the one way every change reaches a host file. On a
// refusal, and on kTaken, `why` gets the reason: nothing may be done there.
WalkedName AskGuard(const std::string& path, HostChange change, std::string* why);

// Defined by the front: asks the guard whether the name the body walked to
// may be changed that way, as AskGuard does.
void Judge(WalkedName& name, HostChange change, std::string* why);

// --- What a change would meet -------------------------------------------------
// What the change the guard answered for `name` would find there; nothing is
// changed. The body may answer for what it alone can tell, refusing (with
// `why`: a device name) or finding the name taken (a link that leads nowhere
// the system hides).
struct ChangeLook {
  GuardVerdict verdict = GuardVerdict::kRefused;
  PathFacts facts;  // as the guard saw the path
  // For kAppend and kCutTail, the file the change lands on (the link's target
  // through a link): whether it is a regular file of one name, the one the
  // guard saw, and may be written (no read-only mark, write permission).
  bool landing_usable = false;
  bool writable = false;
  // The stamp of what the change finds: for kRemove the name itself (a link
  // not followed), else the file the change lands on; all zeros when none.
  FileStamp stamp;

  bool Landed() const {
    return verdict == GuardVerdict::kAllowed || verdict == GuardVerdict::kThroughLink;
  }
};
ChangeLook LookBeforeChangeOnDisk(WalkedName& name, HostChange change, std::string* why);

// --- Changes -----------------------------------------------------------------
// Each is made on a name the guard let the change land on (WalkedName::Landed).
bool AppendToFileOnDisk(WalkedName& name, std::string_view bytes, std::string* why,
                        const FileStamp* expected);
FileChange CutFileTailOnDisk(WalkedName& name, std::uint64_t kept, const FileStamp& expected,
                             std::string* why);
CreateResult CreateFileWithContentOnDisk(WalkedName& name, std::string_view bytes,
                                         std::string* why);
bool RemoveFileOnDisk(WalkedName& name, std::string* why);
CreateResult CreateFolderOnDisk(WalkedName& name, std::string* why);
FolderRemoval RemoveEmptyFolderOnDisk(WalkedName& name, std::string* why);
FileChange PutStagedInPlaceOnDisk(WalkedName& name, const FileStamp& before,
                                  const FileStamp& staged, std::string* why);
// On a log file the run may write there (MayWriteLog).
bool AppendToLogOnDisk(WalkedName& name, std::string_view bytes, std::string* why, bool whole);

// --- One run at a time -------------------------------------------------------
// What a lock file found where the lock is taken comes to when the lock is let
// go of: removed, or kept (a preview leaves every file as it found it).
enum class FoundLockFile { kRemoved, kKept };

// One try at the lock on the lock file at `name`: kLocked, kFailed (with
// `why`), kBusy while another process holds it (or let go of it as it was
// tried: the front waits and looks again), or, where the look saw the name
// free, kTakenMeanwhile when something took it since (the front looks again at
// once).
enum class LockTry { kLocked, kBusy, kTakenMeanwhile, kFailed };
LockTry TryLockOnDisk(WalkedName& name, FoundLockFile found, HostLock& lock, std::string* why);

// Waits a little (about 50 ms) before the lock is tried again.
void WaitBeforeLockTry();

#endif  // FENRO_PLATFORM_DISK_H_
