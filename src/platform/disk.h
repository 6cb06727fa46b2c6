// What each platform body does on disk: the primitive operations below the
// described changes. The portable front (host_files.cpp) defines the file
// operations of platform.h on these: while a run describes its changes (a
// preview, a plan), it asks LookBeforeChange what a change would meet and
// records the change (described_changes.h); otherwise it hands the change to
// the body, which makes it. So no body asks whether changes are described:
// each carries out what it is given, on the folders it holds, after the guard.
//
// Each function here is the platform.h function of the same name without
// "OnDisk", with the same contract for a run that makes its changes.
#ifndef FENRO_PLATFORM_DISK_H_
#define FENRO_PLATFORM_DISK_H_

#include <cstdint>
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

// --- What a change would meet -------------------------------------------------
// The guard's answer for `change` at `path`, asked as the change asks it, and
// what the change would find there; nothing is changed. On a refusal `why`
// gets the reason: the guard's, or the platform's own (Windows: a device
// name, a scratch name another program holds).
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
ChangeLook LookBeforeChange(const std::string& path, HostChange change, std::string* why);

// --- Changes -----------------------------------------------------------------
bool AppendToFileOnDisk(const std::string& path, std::string_view bytes, std::string* why,
                        const FileStamp* expected);
FileChange CutFileTailOnDisk(const std::string& path, std::uint64_t kept, const FileStamp& expected,
                             std::string* why);
CreateResult CreateFileWithContentOnDisk(const std::string& path, std::string_view bytes,
                                         std::string* why);
bool RemoveFileOnDisk(const std::string& path, std::string* why);
CreateResult CreateFolderOnDisk(const std::string& path, std::string* why);
FolderRemoval RemoveEmptyFolderOnDisk(const std::string& path, std::string* why);

// What a lock file found where the lock is taken comes to when the lock is let
// go of: removed, or kept (a preview leaves every file as it found it).
enum class FoundLockFile { kRemoved, kKept };
LockResult LockHostFolderOnDisk(const std::string& path, int wait_seconds, FoundLockFile found,
                                HostLock& lock, std::string* why);

#endif  // FENRO_PLATFORM_DISK_H_
