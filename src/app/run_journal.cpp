#include "app/run_journal.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/run_support.h"
#include "platform/described_changes.h"
#include "platform/platform.h"
#include "state/install_state.h"
#include "state/run_files.h"

namespace {

constexpr std::size_t kJournalPiece = std::size_t{64} << 10;

const char kChangedSinceReason[] = "changed by another program since the run planned its change";

// The stamp of the file at `path` now (a link followed); all zeros when it
// cannot be opened.
FileStamp StampAt(const std::string& path) {
  ReadHandle file;
  FileStamp stamp;
  if (OpenForReading(path, file, &stamp) != ReadResult::kRead) {
    return FileStamp();
  }
  CloseForReading(file);
  return stamp;
}

bool SameFile(const FileStamp& one, const FileStamp& other) {
  return one.device == other.device && one.file == other.file;
}

// How many of `bytes` the file at `path`, the file `before` found, holds
// after its first `before.size` bytes and nothing else: all of them once the
// append is made, a first part where a power loss kept only that; none when
// the file holds anything else.
std::optional<std::size_t> AppendedPart(const std::string& path, const FileStamp& before,
                                        const std::string& bytes) {
  const FileStamp now = StampAt(path);
  std::string content;
  if (!SameFile(now, before) || now.size < before.size || now.size > before.size + bytes.size() ||
      !ReadFileAsItIs(path, content, nullptr) || content.size() != now.size) {
    return std::nullopt;
  }
  const std::string_view added = std::string_view(content).substr(before.size);
  if (!bytes.starts_with(added)) {
    return std::nullopt;
  }
  return added.size();
}

FileChange Append(const PlannedChange& step, std::string* why) {
  std::string reason;
  if (AppendToFile(step.path, step.bytes, &reason, &step.before)) {
    return FileChange::kDone;  // the file as the plan found it, now with the block
  }
  const std::optional<std::size_t> made = AppendedPart(step.path, step.before, step.bytes);
  if (made == 0 && StampAt(step.path) == step.before) {
    FailBecause(why, reason);  // as found, and the append failed
    return FileChange::kFailed;
  }
  if (!made) {
    return FileChange::kChangedSince;
  }
  return *made == step.bytes.size() || AppendToFile(step.path, step.bytes.substr(*made), why)
             ? FileChange::kDone
             : FileChange::kFailed;
}

FileChange Cut(const PlannedChange& step, std::string* why) {
  const FileChange cut = CutFileTail(step.path, step.kept, step.before, why);
  if (cut != FileChange::kChangedSince) {
    return cut;
  }
  const FileStamp now = StampAt(step.path);
  return SameFile(now, step.before) && now.size == step.kept ? FileChange::kDone
                                                             : FileChange::kChangedSince;
}

FileChange Create(const PlannedChange& step, std::string* why) {
  std::string content;
  switch (CreateFileWithContent(step.path, step.bytes, why)) {
    case CreateResult::kCreated:
      return FileChange::kDone;
    case CreateResult::kExists:
      return ReadFileAsItIs(step.path, content, nullptr) && content == step.bytes
                 ? FileChange::kDone
                 : FileChange::kChangedSince;
    case CreateResult::kFailed:
      break;
  }
  return FileChange::kFailed;
}

FileChange Remove(const PlannedChange& step, std::string* why) {
  if (LookAtPath(step.path).kind == PathKind::kLink) {
    // A link's removal takes nothing but the name.
    return RemoveFile(step.path, why) ? FileChange::kDone : FileChange::kFailed;
  }
  std::string reason;
  switch (RemoveUnchangedFile(step.path, step.before, &reason)) {
    case RemoveResult::kRemoved:
      return FileChange::kDone;
    case RemoveResult::kChanged:
      if (LookAtPath(step.path).kind == PathKind::kMissing) {
        return FileChange::kDone;  // removed already
      }
      return FileChange::kChangedSince;
    case RemoveResult::kFailed:
      break;
  }
  FailBecause(why, reason);
  return FileChange::kFailed;
}

FileChange MakeFolder(const PlannedChange& step, std::string* why) {
  switch (CreateFolder(step.path, why)) {
    case CreateResult::kCreated:
      return FileChange::kDone;
    case CreateResult::kExists:
      return LookAtPath(step.path).kind == PathKind::kFolder ? FileChange::kDone
                                                             : FileChange::kChangedSince;
    case CreateResult::kFailed:
      break;
  }
  return FileChange::kFailed;
}

// A folder that holds something stays, as a removal leaves it: an earlier
// step that was not made may have left it so.
FileChange RemoveFolder(const PlannedChange& step, std::string* why) {
  std::vector<FolderEntry> entries;
  if (ListFolder(step.path, entries, HiddenEntries::kListed) && !entries.empty()) {
    return FileChange::kDone;
  }
  return RemoveEmptyFolder(step.path, why) == FolderRemoval::kFailed ? FileChange::kFailed
                                                                     : FileChange::kDone;
}

FileChange MakeStep(const PlannedChange& step, std::string* why) {
  switch (step.action) {
    case PlannedAction::kReplace:
      return PutStagedInPlace(step.path, step.before, step.staged, why);
    case PlannedAction::kAppend:
      return Append(step, why);
    case PlannedAction::kCut:
      return Cut(step, why);
    case PlannedAction::kCreate:
      return Create(step, why);
    case PlannedAction::kRemove:
      return Remove(step, why);
    case PlannedAction::kMakeFolder:
      return MakeFolder(step, why);
    case PlannedAction::kRemoveFolder:
      return RemoveFolder(step, why);
  }
  return FileChange::kFailed;
}

void NameStep(const PlannedChange& step, FileChange made, const std::string& why) {
  AddFailedWrite(step.path, made == FileChange::kChangedSince ? kChangedSinceReason : why);
}

// How the steps of a plan went.
struct Outcome {
  bool named = false;                     // a step could not be made
  bool nothing_made = false;              // the first step that changes a file was not made
  std::vector<std::string> folders_made;  // by this run, before anything else changed
};

// Whether `step` replaces the registry: the file as the run names it, or the
// file a link of that name leads to.
bool IsRegistryStep(const PlannedChange& step, const PathFacts& registry) {
  return step.action == PlannedAction::kReplace &&
         (step.path == kRegistryPath ||
          (step.before.file != 0 && step.before.device == registry.device &&
           step.before.file == registry.file));
}

// Makes each step of `plan`, in order. A step that cannot be made is named and
// passed over, but for the registry's, which ends the work there: what comes
// after it rests on the registry. With `first_run`, a first change of a file
// that cannot be made ends it before anything is changed.
Outcome MakeSteps(const RunPlan& plan, bool first_run) {
  const PathFacts registry = LookAtPath(kRegistryPath);
  Outcome outcome;
  bool changed_a_file = false;
  for (const PlannedChange& step : plan) {
    std::string why;
    const bool folder_was_there = step.action == PlannedAction::kMakeFolder &&
                                  LookAtPath(step.path).kind != PathKind::kMissing;
    const FileChange made = MakeStep(step, &why);
    if (made == FileChange::kDone) {
      if (step.action == PlannedAction::kMakeFolder && !changed_a_file && !folder_was_there) {
        outcome.folders_made.push_back(step.path);
      }
      changed_a_file = changed_a_file || step.action != PlannedAction::kMakeFolder;
      continue;
    }
    NameStep(step, made, why);
    outcome.named = true;
    outcome.nothing_made = first_run && !changed_a_file;
    if (outcome.nothing_made || IsRegistryStep(step, registry)) {
      break;
    }
  }
  return outcome;
}

// Removes the staged scratch files of `plan` that are still there: those of
// steps passed over, or of a plan not carried out.
void DropStagedFiles(const RunPlan& plan) {
  for (const PlannedChange& step : plan) {
    if (step.action == PlannedAction::kReplace && step.staged != FileStamp()) {
      const std::string scratch = step.path + kScratchSuffix;
      if (LookAtPath(scratch).kind == PathKind::kRegular) {
        static_cast<void>(RemoveFile(scratch));
      }
    }
  }
}

// Ends the carrying out of `plan`: once every change made is durable, the
// staged files of steps passed over go, and then the journal. False when the
// changes could not be made durable: the journal stays, for the next run to
// make sure of every step.
bool FinishSteps(const RunPlan& plan) {
  std::string why;
  if (!MakeHostDurable(&why)) {
    AddFailedWrite(kJournalPath, why);
    return false;
  }
  DropStagedFiles(plan);
  if (!RemoveFile(kJournalPath, &why)) {
    AddFailedWrite(kJournalPath, why);
    return false;
  }
  return true;
}

}  // namespace

void DropPlan(const RunPlan& plan) {
  DropStagedFiles(plan);
}

bool CarryOutPlan(const RunPlan& plan) {
  if (plan.empty()) {
    return true;
  }
  std::string why;
  FileReplacement journal(kJournalPath, LinkHandling::kReplaceLink);
  std::string piece;  // lines go out 64 KiB at a time, not a write each
  WriteJournalLines(plan, [&journal, &piece](std::string_view line) {
    piece.append(line);
    if (piece.size() >= kJournalPiece) {
      journal.Write(piece);
      piece.clear();
    }
  });
  journal.Write(piece);
  if (journal.Commit(nullptr, &why) != ReplaceResult::kReplaced || !MakeHostDurable(&why)) {
    DropPlan(plan);
    (void)RemoveFile(kJournalPath);
    AddFailedWrite(kJournalPath, why);
    return false;
  }
  const Outcome outcome = MakeSteps(plan, true);
  if (outcome.nothing_made) {
    for (auto folder = outcome.folders_made.rbegin(); folder != outcome.folders_made.rend();
         ++folder) {
      (void)RemoveEmptyFolder(*folder);
    }
  }
  return FinishSteps(plan) && !outcome.named;
}

bool FinishJournal() {
  std::string why;
  std::string text;
  if (LookAtPath(kJournalPath).kind == PathKind::kMissing) {
    return true;
  }
  RunPlan plan;
  if (!ReadFileAsItIs(kJournalPath, text, &why) || !ParseJournal(text, plan)) {
    AddFailedRead(kJournalPath, why.empty() ? "not a whole journal" : why);
    InstallState.MessageText = FailedFilesText();
    return false;
  }
  InstallState.StoppedRunPlan = plan;  // a preview lists it, a report names each step
  if (ChangesDescribedOnly()) {
    return true;
  }
  const Outcome outcome = MakeSteps(plan, false);
  if (!FinishSteps(plan) || outcome.named) {
    InstallState.MessageText = FailedFilesText();
    return false;
  }
  return true;
}
