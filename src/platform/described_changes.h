// Changes described instead of made, for a run that previews its work (the
// /whatif switch). The run takes the same path either way: while changes are
// described only, every change of a host file goes as far as its first
// lasting step (the guard, the checks, the comparison with the present
// content: the front's LookBeforeChange, or a replacement's flow) and then, in
// place of that step, is recorded here, by the portable front of the seam
// (host_files.cpp, replacement_flow.h); the platform bodies never ask. What a
// later read of the same run asks for is answered from here first, so that
// the run goes on as it would after the real change: the toolbar list it
// wrote, a folder it made, a file it removed.
//
// Every change described is also a step of the run's plan (run_plan.h): a run
// that changes the host works its changes out this way first (PlanChanges),
// writes the plan ahead as its journal and then carries it out, so that what
// a preview lists is what the run does.
//
// Paths are the installer's (relative to the host folder, '\' or '/' between
// parts), taken in any letter case where the file system takes them so
// (Windows), as they are elsewhere.
#ifndef FENRO_PLATFORM_DESCRIBED_CHANGES_H_
#define FENRO_PLATFORM_DESCRIBED_CHANGES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/run_plan.h"

// From now on every change of a host file is described, not made.
void DescribeChangesOnly();

// From now on every change of a host file is planned: described, and a
// replacement's new content staged in its scratch file beside the file it
// replaces, written and flushed to disk, for the plan to put in place.
void PlanChanges();

// Whether changes are described only (planned ones too).
bool ChangesDescribedOnly();

// Whether a replacement's new content is staged in its scratch file.
bool ChangesStaged();

// The steps of the changes described so far, in the order the run is to make
// them: a later change of a file takes the place of the earlier ones it makes
// moot (a file written twice is written once, a folder made and removed again
// is not made).
const RunPlan& PlannedSteps();

// Forgets every change described and planned so far, for a run that stops
// before it makes any: a staged scratch file goes at once. Describing goes on.
void ForgetPlannedChanges();

// Ends describing: changes are made again, and what was described (and
// planned) is forgotten (a run that previewed its work only to learn what it would do).
void StopDescribing();

// StopDescribing, handing over the planned steps (moved, not copied).
RunPlan StopDescribingWithPlan();

// While one lives, changes are made even in a described run: the lock of the
// host folder, which the preview takes as the run does and which leaves
// nothing behind.
class RealChanges {
 public:
  RealChanges();
  ~RealChanges();
  RealChanges(const RealChanges&) = delete;
  RealChanges& operator=(const RealChanges&) = delete;

 private:
  bool was_described_;
};

// What the bodies record in place of a change. A change made through a link
// names the file the link leads to (`facts`, as the guard saw the path), as
// the real change lands there, and a later read of that file by its own name
// finds the change.
// `before` is the stamp of the file the change finds on disk (all zeros:
// none), which the plan's step expects; `staged`, the scratch file holding a
// staged replacement's content.
void DescribeWrittenFile(const std::string& path, std::string bytes, bool existed,
                         const PathFacts* through_link = nullptr, bool content_held = true,
                         const FileStamp& before = {}, const FileStamp* staged = nullptr);
void DescribeAppended(const std::string& path, std::string_view bytes,
                      const PathFacts* through_link = nullptr, const FileStamp& before = {});
// The file at `path`, of `size` bytes as the run sees it, cut back to its first
// `kept` bytes.
void DescribeCutTail(const std::string& path, std::uint64_t kept, std::uint64_t size,
                     const PathFacts* through_link = nullptr, const FileStamp& before = {});
void DescribeRemovedFile(const std::string& path, const FileStamp& before = {});
// A replacement that found the file on disk holding its content already: the
// file keeps it, and what earlier changes described of it is forgotten.
void DescribeUnchanged(const std::string& path, const PathFacts* through_link = nullptr);
void DescribeMadeFolder(const std::string& path);
void DescribeRemovedFolder(const std::string& path);

// For a change a body is about to make at `path`, when a described change
// touched the path or made its folder: the answer, the change described,
// without asking the file system (whose answer would be the one before the
// described changes); none otherwise.
std::optional<CreateResult> CreateDescribed(const std::string& path, bool folder,
                                            std::string_view bytes = {});
std::optional<bool> RemoveDescribed(const std::string& path, bool folder);

// What a described change left at `path`: none when no described change
// touched it (the file system tells), else whether something is there and
// whether it is a folder.
struct DescribedEntry {
  bool exists = false;
  bool is_folder = false;
  bool content_known = false;    // a file whose whole content is held here
  std::string bytes;             // that content; else what was appended to the file
  bool content_dropped = false;  // replaced by content not held: no read of it can be answered
  std::uint64_t file_kept = UINT64_MAX;  // without the content: the bytes of the
                                         // file kept before `bytes`, once cut
};
const DescribedEntry* DescribedEntryAt(const std::string& path);

// Whether the folder of `path` is one a described change made: nothing there
// is real, and a change inside it is described without asking the file system.
bool InDescribedFolder(const std::string& path);

// Whether the folder `path` would be empty after the described changes; none
// when what it holds cannot be told (it cannot be listed).
std::optional<bool> DescribedFolderEmpty(const std::string& path);

// The removal of the empty folder `path`, which the guard allowed, described
// as RemoveEmptyFolder would make it: kFailed when it cannot be listed, kKept
// when not empty.
FolderRemoval DescribeFolderRemoval(const std::string& path, std::string* why);

// Reading a file a described change wrote: OpenForReading's answer for it
// (none when no described change touched it), and the reads of its handle.
std::optional<ReadResult> OpenDescribed(const std::string& path, ReadHandle& file,
                                        FileStamp* stamp);
bool IsDescribedHandle(const ReadHandle& file);
// Where a described change landed on the file `device`/`file` (as the change
// found it), so that a read of that file by another name (a link, a hard
// link) finds the change too; none.
std::optional<std::string> DescribedPathOfFile(std::uint64_t device, std::uint64_t file);
// Whether a described change has landed on a file found on disk, which a read
// by another name must then find.
bool FilesChangedByDescription();
std::int64_t ReadDescribed(const ReadHandle& file, char* into, std::size_t size);
std::uint64_t SizeOfDescribed(const ReadHandle& file);
void CloseDescribed(ReadHandle& file);

// The facts LookAtPath gives for a path a described change touched; none for
// any other.
std::optional<PathFacts> DescribedFacts(const std::string& path);

// What a FileReplacement holds in place of its scratch file while changes
// are described only: the new content, and how to name the change.
struct DescribedReplacement {
  bool on = false;                        // the replacement is described, not made
  std::string given;                      // the path as the caller gave it
  bool given_taken = false;               // something had that name: the change replaces it
  std::optional<PathFacts> through_link;  // the link the change goes through
  bool has_scratch = false;
  bool holds_bytes = true;  // false for a file the run does not read again
  bool staged = false;      // the content goes to a real scratch file as well
  std::string bytes;
  FileStamp before;  // the file on disk the replacement found
  std::optional<FileStamp> staged_file;

  // Starts the replacement of `path`; true when it is a new file in a folder
  // a described change made, which the file system cannot be asked about.
  bool Begin(const std::string& path) {
    on = ChangesDescribedOnly();
    given = path;
    has_scratch = on && InDescribedFolder(path);
    staged = on && !has_scratch && ChangesStaged();
    return has_scratch;
  }

  // Notes what the guard saw at the name, for naming the change.
  void NoteGuarded(const PathFacts& facts, GuardVerdict verdict) {
    given_taken = facts.kind != PathKind::kMissing;
    if (verdict == GuardVerdict::kThroughLink) {
      through_link = facts;
    }
  }

  // Adds `more` to the new content, where it is held.
  void Add(std::string_view more) {
    if (holds_bytes) {
      bytes.append(more);
    }
  }

  // Describes the replacement as made.
  void Describe() {
    DescribeWrittenFile(given, std::move(bytes), given_taken,
                        through_link ? &*through_link : nullptr, holds_bytes, before,
                        staged_file ? &*staged_file : nullptr);
  }

  // Tells that the file on disk holds the new content already.
  void DescribeUnchanged() const {
    ::DescribeUnchanged(given, through_link ? &*through_link : nullptr);
  }
};

#endif  // FENRO_PLATFORM_DESCRIBED_CHANGES_H_
