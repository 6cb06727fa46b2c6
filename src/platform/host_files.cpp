// The file operations of platform.h, the same on every platform. Every change
// asks the guard here, on the name the body walked to (AskGuard). While a run
// describes its changes (a preview, a plan), a change is then looked at as
// the body would make it (LookBeforeChange: the guard, the checks) and
// recorded in described_changes.h, and a read finds what the described
// changes left; otherwise each goes to the body's own operation on disk
// (disk.h), on the name the guard let it land on.
#include <chrono>

#include "platform/described_changes.h"
#include "platform/disk.h"
#include "platform/platform.h"

// --- Reading -----------------------------------------------------------------

PathFacts LookAtPath(const std::string& path) {
  if (std::optional<PathFacts> described = DescribedFacts(path)) {
    return *described;
  }
  return LookAtPathOnDisk(path);
}

ReadResult OpenForReading(const std::string& path, ReadHandle& file, FileStamp* stamp,
                          std::string* why) {
  if (std::optional<ReadResult> described = OpenDescribed(path, file, stamp)) {
    return *described;
  }
  // A file a described change landed on by another name (a link, a hard link)
  // reads as changed: the open file's identity is asked only then.
  const bool by_other_name = FilesChangedByDescription();
  FileIdentity identity;
  const ReadResult opened =
      OpenForReadingOnDisk(path, file, stamp, by_other_name ? &identity : nullptr, why);
  if (opened != ReadResult::kRead) {
    return opened;
  }
  if (by_other_name) {
    if (const std::optional<std::string> changed =
            DescribedPathOfFile(identity.device, identity.file)) {
      ReadHandle as_changed;
      if (std::optional<ReadResult> described = OpenDescribed(*changed, as_changed, stamp)) {
        CloseForReadingOnDisk(file);
        file = as_changed;
        return *described;
      }
    }
  }
  return ReadResult::kRead;
}

std::int64_t ReadPiece(const ReadHandle& file, char* into, std::size_t size, std::string* why) {
  return IsDescribedHandle(file) ? ReadDescribed(file, into, size)
                                 : ReadPieceOnDisk(file, into, size, why);
}

std::uint64_t SizeOfOpenFile(const ReadHandle& file) {
  return IsDescribedHandle(file) ? SizeOfDescribed(file) : SizeOfOpenFileOnDisk(file);
}

void CloseForReading(ReadHandle& file) {
  if (IsDescribedHandle(file)) {
    return CloseDescribed(file);
  }
  CloseForReadingOnDisk(file);
}

void CloseReplacedForReading(ReadHandle& file) {
  if (IsDescribedHandle(file)) {
    return CloseDescribed(file);
  }
  CloseReplacedForReadingOnDisk(file);
}

// --- The guard -----------------------------------------------------------------

WalkedName AskGuard(const std::string& path, HostChange change, std::string* why) {
  WalkedName name = WalkTo(path, change);
  Judge(name, change, why);
  return name;
}

void Judge(WalkedName& name, HostChange change, std::string* why) {
  GuardDecision decision = GuardHostChange(name.facts, change);
  name.verdict = decision.verdict;
  if (name.Landed() && !HoldLanding(name)) {
    decision.reason = name.verdict == GuardVerdict::kThroughLink
                          ? "refused: where the link leads cannot be told"
                          : "refused: its folder cannot be held";
    name.verdict = GuardVerdict::kRefused;
  }
  if (!name.Landed()) {
    FailBecause(why, name.shown + ": " + decision.reason);
  }
}

// --- Changes -----------------------------------------------------------------

namespace {

// Whether something the guard does not let go stands at a scratch name.
bool ScratchNameHeld(const WalkedName& scratch) {
  return scratch.facts.kind != PathKind::kMissing && !scratch.Landed();
}

// What stands at the scratch name beside where the new file `name` lands,
// where its content is first written: nothing, a scratch file a stopped run
// left that the guard lets go (landed), or something it does not (a link the
// system cannot remove by itself), which keeps the file from being made
// (`why` gets the reason then).
WalkedName AskScratchName(const WalkedName& name, std::string* why) {
  WalkedName scratch = WalkBesideLanding(name, kScratchSuffix);
  std::string refused;
  Judge(scratch, HostChange::kRemove, &refused);
  if (ScratchNameHeld(scratch)) {
    FailBecause(why, refused);
  }
  return scratch;
}

// What the change would meet at `path`, as the guard and the body answer.
ChangeLook LookBeforeChange(const std::string& path, HostChange change, std::string* why) {
  WalkedName name = AskGuard(path, change, why);
  ChangeLook look = LookBeforeChangeOnDisk(name, change, why);
  if (change == HostChange::kCreate && look.verdict == GuardVerdict::kAllowed) {
    if (ScratchNameHeld(AskScratchName(name, why))) {
      look.verdict = GuardVerdict::kRefused;
    }
  }
  return look;
}

// The file a link leads to, for a change the guard lets through it.
const PathFacts* ThroughLink(const ChangeLook& look) {
  return look.verdict == GuardVerdict::kThroughLink ? &look.facts : nullptr;
}

CreateResult CreateResultOf(GuardVerdict verdict) {
  return verdict == GuardVerdict::kTaken ? CreateResult::kExists : CreateResult::kFailed;
}

}  // namespace

bool AppendToFile(const std::string& path, std::string_view bytes, std::string* why,
                  const FileStamp* expected) {
  if (!ChangesDescribedOnly()) {
    WalkedName name = AskGuard(path, HostChange::kAppend, why);
    return name.Landed() && AppendToFileOnDisk(name, bytes, why, expected);
  }
  const ChangeLook look = LookBeforeChange(path, HostChange::kAppend, why);
  if (!look.Landed() || !look.landing_usable) {
    return false;
  }
  if (!look.writable) {
    return FailBecause(why, path + ": read-only");
  }
  if (expected != nullptr && look.stamp != *expected) {
    return FailBecause(why, path + ": changed since it was looked at");
  }
  DescribeAppended(path, bytes, ThroughLink(look), look.stamp);
  return true;
}

FileChange CutFileTail(const std::string& path, std::uint64_t kept, const FileStamp& expected,
                       std::string* why) {
  if (!ChangesDescribedOnly()) {
    WalkedName name = AskGuard(path, HostChange::kCutTail, why);
    return name.Landed() ? CutFileTailOnDisk(name, kept, expected, why) : FileChange::kFailed;
  }
  const ChangeLook look = LookBeforeChange(path, HostChange::kCutTail, why);
  if (!look.Landed() || !look.landing_usable) {
    return FileChange::kFailed;
  }
  // Compared as the run sees the file: an append described earlier counts. A
  // file no described change reached, by this name or another, is as its look
  // found it, and is not read again.
  const bool described = DescribedEntryAt(path) != nullptr ||
                         DescribedPathOfFile(look.stamp.device, look.stamp.file).has_value();
  const bool as_read = described ? StillAsRead(path, expected) : look.stamp == expected;
  if (kept > expected.size || !as_read) {
    return FileChange::kChangedSince;
  }
  if (!look.writable) {
    FailBecause(why, path + ": read-only");
    return FileChange::kFailed;
  }
  DescribeCutTail(path, kept, expected.size, ThroughLink(look), look.stamp);
  return FileChange::kDone;
}

CreateResult CreateFileWithContent(const std::string& path, std::string_view bytes,
                                   std::string* why) {
  if (!ChangesDescribedOnly()) {
    WalkedName name = AskGuard(path, HostChange::kCreate, why);
    if (name.verdict != GuardVerdict::kAllowed) {
      return CreateResultOf(name.verdict);
    }
    if (WalkedName stale = AskScratchName(name, nullptr); stale.Landed()) {
      static_cast<void>(RemoveFileOnDisk(stale, nullptr));
    }
    return CreateFileWithContentOnDisk(name, bytes, why);
  }
  if (const std::optional<CreateResult> described = CreateDescribed(path, false, bytes)) {
    return *described;
  }
  const ChangeLook look = LookBeforeChange(path, HostChange::kCreate, why);
  if (look.verdict != GuardVerdict::kAllowed) {
    return CreateResultOf(look.verdict);
  }
  DescribeWrittenFile(path, std::string(bytes), false);
  return CreateResult::kCreated;
}

bool RemoveFile(const std::string& path, std::string* why) {
  if (!ChangesDescribedOnly()) {
    WalkedName name = AskGuard(path, HostChange::kRemove, why);
    return name.Landed() && RemoveFileOnDisk(name, why);
  }
  if (const std::optional<bool> described = RemoveDescribed(path, false)) {
    return *described;
  }
  const ChangeLook look = LookBeforeChange(path, HostChange::kRemove, why);
  if (!look.Landed()) {
    return false;
  }
  DescribeRemovedFile(path, look.stamp);
  return true;
}

CreateResult CreateFolder(const std::string& path, std::string* why) {
  if (!ChangesDescribedOnly()) {
    WalkedName name = AskGuard(path, HostChange::kMakeFolder, why);
    return name.verdict == GuardVerdict::kAllowed ? CreateFolderOnDisk(name, why)
                                                  : CreateResultOf(name.verdict);
  }
  if (const std::optional<CreateResult> described = CreateDescribed(path, true)) {
    return *described;
  }
  const ChangeLook look = LookBeforeChange(path, HostChange::kMakeFolder, why);
  if (look.verdict != GuardVerdict::kAllowed) {
    return CreateResultOf(look.verdict);
  }
  DescribeMadeFolder(path);
  return CreateResult::kCreated;
}

FolderRemoval RemoveEmptyFolder(const std::string& path, std::string* why) {
  if (!ChangesDescribedOnly()) {
    WalkedName name = AskGuard(path, HostChange::kRemoveFolder, why);
    return name.Landed() ? RemoveEmptyFolderOnDisk(name, why) : FolderRemoval::kKept;
  }
  if (const std::optional<bool> described = RemoveDescribed(path, true)) {
    return *described ? FolderRemoval::kRemoved : FolderRemoval::kKept;
  }
  if (!LookBeforeChange(path, HostChange::kRemoveFolder, why).Landed()) {
    return FolderRemoval::kKept;
  }
  return DescribeFolderRemoval(path, why);
}

FileChange PutStagedInPlace(const std::string& path, const FileStamp& before,
                            const FileStamp& staged, std::string* why) {
  WalkedName name = AskGuard(path, HostChange::kReplaceName, why);
  return name.Landed() ? PutStagedInPlaceOnDisk(name, before, staged, why) : FileChange::kFailed;
}

bool AppendToLog(const std::string& path, std::string_view bytes, std::string* why, bool whole) {
  bool given_inside_host = false;
  WalkedName name = WalkToLog(path, given_inside_host);
  name.verdict =
      MayWriteLog(name.facts, given_inside_host) ? GuardVerdict::kAllowed : GuardVerdict::kRefused;
  if (!name.Landed() || !HoldLanding(name)) {
    return FailBecause(why, name.shown + ": refused: no log may be written there");
  }
  return AppendToLogOnDisk(name, bytes, why, whole);
}

// --- One run at a time -------------------------------------------------------

LockResult LockHostFolder(const std::string& path, int wait_seconds, HostLock& lock,
                          std::string* why) {
  // The preview takes the lock as the run does, and leaves a lock file it
  // found (a stale one a killed run left) where it is, as every file.
  const FoundLockFile found =
      ChangesDescribedOnly() ? FoundLockFile::kKept : FoundLockFile::kRemoved;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  bool taken_meanwhile = false;
  while (true) {
    // Asked each time: the lock file comes and goes with the runs that hold it.
    WalkedName name = AskGuard(path, HostChange::kLock, why);
    if (!name.Landed()) {
      return LockResult::kFailed;
    }
    const LockTry tried = TryLockOnDisk(name, found, lock, why);
    if (tried == LockTry::kLocked) {
      return LockResult::kLocked;
    }
    if (tried == LockTry::kFailed) {
      return LockResult::kFailed;
    }
    if (tried == LockTry::kTakenMeanwhile) {
      // Another run made the lock file since the look, or a name the look
      // cannot see a file behind stands there (a link that leads nowhere):
      // looked at again, the one goes on, the other is refused.
      if (taken_meanwhile) {
        FailBecause(why, name.shown + ": refused: a name that leads nowhere");
        return LockResult::kFailed;
      }
      taken_meanwhile = true;
      continue;
    }
    taken_meanwhile = false;
    if (std::chrono::steady_clock::now() >= deadline) {
      return LockResult::kBusy;
    }
    WaitBeforeLockTry();
  }
}
