#include "platform/described_changes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "platform/windows_names.h"

namespace {

bool described_only = false;
bool staged = false;

// What the described changes left, by path as Windows compares paths.
std::unordered_map<std::string, DescribedEntry>& Entries() {
  static std::unordered_map<std::string, DescribedEntry> entries;
  return entries;
}

RunPlan& Steps() {
  static RunPlan steps;
  return steps;
}

// How many steps of the plan change each path (by KeyOf), so that a path no
// step changes yet is told at once among thousands of steps.
std::unordered_map<std::string, std::size_t>& StepCounts() {
  static std::unordered_map<std::string, std::size_t> counts;
  return counts;
}

// A file's identity: its device and its number there.
using FileIdentityKey = std::pair<std::uint64_t, std::uint64_t>;

struct HashOfIdentity {
  std::size_t operator()(const FileIdentityKey& key) const {
    return std::hash<std::uint64_t>()(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
  }
};

// The paths described changes landed on, by the file they found there: asked
// for each file a plan reads, so searched by hash.
std::unordered_map<FileIdentityKey, std::string, HashOfIdentity>& ChangedFiles() {
  static std::unordered_map<FileIdentityKey, std::string, HashOfIdentity> files;
  return files;
}

// Files opened for reading from here: handle -2 - index.
std::vector<std::pair<std::string, std::size_t>>& OpenFiles() {
  static std::vector<std::pair<std::string, std::size_t>> open;  // bytes, offset read
  return open;
}

// A path as the plan compares it: as named, whatever the letter case, since
// two names that differ in it may be two files (a case-sensitive folder, a
// Linux folder under a compatibility layer); one file by two names is found
// by its identity (DescribedPathOfFile).
std::string KeyOf(const std::string& path) {
  std::string key = path;
  std::replace(key.begin(), key.end(), '/', '\\');
  while (key.starts_with(".\\")) {
    key.erase(0, 2);
  }
  return key;
}

std::string FolderKeyOf(const std::string& key) {
  const std::size_t separator = key.rfind('\\');
  return separator == std::string::npos ? "" : key.substr(0, separator);
}

}  // namespace

void DescribeChangesOnly() {
  described_only = true;
}

void PlanChanges() {
  described_only = true;
  staged = true;
}

bool ChangesDescribedOnly() {
  return described_only;
}

bool ChangesStaged() {
  return described_only && staged;
}

const RunPlan& PlannedSteps() {
  return Steps();
}

namespace {

// Forgets every change described so far.
void ForgetDescribed() {
  Entries().clear();
  Steps().clear();
  StepCounts().clear();
  ChangedFiles().clear();
}

}  // namespace

void ForgetPlannedChanges() {
  {
    const RealChanges real;
    for (const PlannedChange& step : Steps()) {
      if (step.action == PlannedAction::kReplace && step.staged != FileStamp()) {
        static_cast<void>(RemoveFile(step.path + kScratchSuffix));
      }
    }
  }
  ForgetDescribed();
}

void StopDescribing() {
  described_only = false;
  staged = false;
  ForgetDescribed();
}

RunPlan StopDescribingWithPlan() {
  RunPlan plan = std::move(Steps());
  StopDescribing();
  return plan;
}

RealChanges::RealChanges() : was_described_(described_only) {
  described_only = false;
}

RealChanges::~RealChanges() {
  described_only = was_described_;
}

namespace {

// The file a link leads to, relative to the host folder where it lies in it,
// in the installer's form; its full path otherwise.
std::string TargetOf(const PathFacts& through_link) {
  std::string target = through_link.target;
  if (PathInside(target, through_link.host) && target.size() > through_link.host.size()) {
    target.erase(0, through_link.host.size() + 1);
    std::replace(target.begin(), target.end(), '/', '\\');
  }
  return target;
}

// Where the change lands, for the reads that follow: the file itself, or the
// one a link leads to.
std::string LandingOf(const std::string& path, const PathFacts* through_link) {
  return through_link == nullptr ? path : TargetOf(*through_link);
}

// The whole content of the file at `path` as it is on disk; false when it
// cannot be read.
bool ReadAsItIs(const std::string& path, std::string& bytes) {
  const RealChanges real;  // a read of the file itself, not of what is described
  return ReadFileAsItIs(path, bytes);
}

// A step of the plan at `path` (where the change lands), named `given` by
// the run.
PlannedChange StepAt(PlannedAction action, const std::string& path, const FileStamp& before = {},
                     const std::string& given = "") {
  PlannedChange step;
  step.action = action;
  step.path = path;
  step.before = before;
  if (given != path) {
    step.given = given;
  }
  return step;
}

// The last step of the plan that changes the file at `key`; none.
PlannedChange* LastStepOf(const std::string& key) {
  if (!StepCounts().contains(key)) {
    return nullptr;
  }
  RunPlan& steps = Steps();
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if (KeyOf(step->path) == key) {
      return &*step;
    }
  }
  return nullptr;
}

// Drops the plan's steps that change the file at `key`: the file as the run
// found it, as the first of them expected it (all zeros: none, the plan made
// it), and where that step stood; nothing when there were none.
struct DroppedSteps {
  FileStamp found;
  std::size_t first = 0;
};
std::optional<DroppedSteps> DropStepsOf(const std::string& key) {
  if (!StepCounts().contains(key)) {
    return std::nullopt;
  }
  RunPlan& steps = Steps();
  std::optional<DroppedSteps> dropped;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const PlannedChange& step = steps[i];
    if (step.action != PlannedAction::kMakeFolder && step.action != PlannedAction::kRemoveFolder &&
        KeyOf(step.path) == key && !dropped) {
      dropped = DroppedSteps{step.action == PlannedAction::kCreate ? FileStamp() : step.before, i};
    }
  }
  if (dropped) {
    const std::size_t erased = std::erase_if(steps, [&key](const PlannedChange& step) {
      return step.action != PlannedAction::kMakeFolder &&
             step.action != PlannedAction::kRemoveFolder && KeyOf(step.path) == key;
    });
    if ((StepCounts()[key] -= erased) == 0) {
      StepCounts().erase(key);
    }
  }
  return dropped;
}

// Adds a step to the plan, in place of the earlier ones it makes moot: a file
// written whole or removed needs none of its earlier changes, an append or a
// cut after another of its kind is one step, and a file or folder the plan
// made and then removes is not made at all.
void AddStep(PlannedChange step) {
  const std::string key = KeyOf(step.path);
  if (step.before.file != 0) {
    ChangedFiles().try_emplace({step.before.device, step.before.file}, step.path);
  }
  PlannedChange* last = LastStepOf(key);
  switch (step.action) {
    case PlannedAction::kAppend:
      if (last != nullptr && last->action == PlannedAction::kAppend) {
        last->bytes.append(step.bytes);
        return;
      }
      break;
    case PlannedAction::kCut:
      if (last != nullptr && last->action == PlannedAction::kCut) {
        last->kept = std::min(last->kept, step.kept);
        return;
      }
      break;
    case PlannedAction::kReplace:
    case PlannedAction::kRemove:
    case PlannedAction::kCreate:
      if (step.action == PlannedAction::kRemove && last != nullptr &&
          last->action == PlannedAction::kReplace && last->staged != FileStamp()) {
        const RealChanges real;  // the staged content is not needed any more
        static_cast<void>(RemoveFile(step.path + kScratchSuffix));
      }
      if (const std::optional<DroppedSteps> dropped = DropStepsOf(key)) {
        if (step.action == PlannedAction::kRemove && dropped->found == FileStamp()) {
          return;  // made by the plan and removed again
        }
        if (step.action != PlannedAction::kCreate) {
          step.before = dropped->found;
        }
        // Where the file was first changed: a file written ahead of others
        // stays ahead of them.
        Steps().insert(Steps().begin() + static_cast<std::ptrdiff_t>(dropped->first),
                       std::move(step));
        ++StepCounts()[key];
        return;
      }
      break;
    case PlannedAction::kRemoveFolder:
      if (last != nullptr && last->action == PlannedAction::kMakeFolder) {
        std::erase_if(Steps(), [last](const PlannedChange& made) { return &made == last; });
        if (--StepCounts()[key] == 0) {
          StepCounts().erase(key);
        }
        return;
      }
      break;
    case PlannedAction::kMakeFolder:
      break;
  }
  Steps().push_back(std::move(step));
  ++StepCounts()[key];
}

}  // namespace

void DescribeWrittenFile(const std::string& path, std::string bytes, bool existed,
                         const PathFacts* through_link, bool content_held, const FileStamp& before,
                         const FileStamp* staged_file) {
  PlannedChange step =
      StepAt(staged_file != nullptr || existed ? PlannedAction::kReplace : PlannedAction::kCreate,
             LandingOf(path, through_link), before, path);
  if (staged_file != nullptr) {
    step.staged = *staged_file;
  } else if (content_held) {
    step.bytes = bytes;
  }
  Entries()[KeyOf(step.path)] = {true, false, true, std::move(bytes), !content_held};
  AddStep(std::move(step));
}

void DescribeAppended(const std::string& path, std::string_view bytes,
                      const PathFacts* through_link, const FileStamp& before) {
  const std::string landing = LandingOf(path, through_link);
  DescribedEntry& entry = Entries()[KeyOf(landing)];
  entry.exists = true;
  entry.bytes.append(bytes);  // after the content known, or after the file as it is
  PlannedChange step = StepAt(PlannedAction::kAppend, landing, before, path);
  step.bytes = bytes;
  AddStep(std::move(step));
}

void DescribeUnchanged(const std::string& path, const PathFacts* through_link) {
  const std::string key = KeyOf(LandingOf(path, through_link));
  if (Entries().erase(key) > 0) {
    static_cast<void>(DropStepsOf(key));
  }
}

void DescribeCutTail(const std::string& path, std::uint64_t kept, std::uint64_t size,
                     const PathFacts* through_link, const FileStamp& before) {
  PlannedChange step = StepAt(PlannedAction::kCut, LandingOf(path, through_link), before, path);
  step.kept = kept;
  AddStep(std::move(step));
  DescribedEntry& entry = Entries()[KeyOf(LandingOf(path, through_link))];
  entry.exists = true;
  // Without the content held, the run sees the file's first bytes (all of
  // them, or those kept by an earlier cut) and then `bytes`.
  const std::uint64_t of_file = entry.content_known ? 0 : size - entry.bytes.size();
  if (kept <= of_file) {
    entry.file_kept = kept;
    entry.bytes.clear();
  } else {
    entry.bytes.resize(static_cast<std::size_t>(kept - of_file));
  }
}

void DescribeRemovedFile(const std::string& path, const FileStamp& before) {
  Entries()[KeyOf(path)] = DescribedEntry();
  AddStep(StepAt(PlannedAction::kRemove, path, before));
}

void DescribeMadeFolder(const std::string& path) {
  Entries()[KeyOf(path)] = {true, true, false, ""};
  AddStep(StepAt(PlannedAction::kMakeFolder, path));
}

void DescribeRemovedFolder(const std::string& path) {
  Entries()[KeyOf(path)] = DescribedEntry();
  AddStep(StepAt(PlannedAction::kRemoveFolder, path));
}

std::optional<CreateResult> CreateDescribed(const std::string& path, bool folder,
                                            std::string_view bytes) {
  const DescribedEntry* entry = DescribedEntryAt(path);
  if (entry != nullptr && entry->exists) {
    return CreateResult::kExists;
  }
  if (entry == nullptr && !InDescribedFolder(path)) {
    return std::nullopt;
  }
  if (folder) {
    DescribeMadeFolder(path);
  } else {
    DescribeWrittenFile(path, std::string(bytes), false);
  }
  return CreateResult::kCreated;
}

std::optional<bool> RemoveDescribed(const std::string& path, bool folder) {
  const DescribedEntry* entry = DescribedEntryAt(path);
  if (entry == nullptr) {
    return InDescribedFolder(path) ? std::optional<bool>(false) : std::nullopt;
  }
  if (!entry->exists || entry->is_folder != folder ||
      (folder && !DescribedFolderEmpty(path).value_or(false))) {
    return false;
  }
  if (folder) {
    DescribeRemovedFolder(path);
  } else {
    DescribeRemovedFile(path);
  }
  return true;
}

const DescribedEntry* DescribedEntryAt(const std::string& path) {
  const auto found = Entries().find(KeyOf(path));
  return found == Entries().end() ? nullptr : &found->second;
}

bool InDescribedFolder(const std::string& path) {
  const std::string folder = FolderKeyOf(KeyOf(path));
  const auto found = Entries().find(folder);
  return !folder.empty() && found != Entries().end() && found->second.is_folder;
}

std::optional<bool> DescribedFolderEmpty(const std::string& path) {
  const std::string folder = KeyOf(path);
  for (const auto& [key, entry] : Entries()) {
    if (entry.exists && FolderKeyOf(key) == folder) {
      return false;
    }
  }
  const DescribedEntry* made = DescribedEntryAt(path);
  if (made != nullptr && made->is_folder) {
    return true;  // nothing real is in a folder the run made
  }
  std::vector<FolderEntry> real;
  if (!ListFolder(path, real, HiddenEntries::kListed)) {
    return std::nullopt;  // what it holds cannot be told
  }
  return std::all_of(real.begin(), real.end(), [&path](const FolderEntry& entry) {
    const DescribedEntry* described = DescribedEntryAt(path + "\\" + entry.name);
    return described != nullptr && !described->exists;
  });
}

FolderRemoval DescribeFolderRemoval(const std::string& path, std::string* why) {
  const std::optional<bool> empty = DescribedFolderEmpty(path);
  if (!empty) {
    FailBecause(why, path + ": cannot be listed");  // held by another program, say
    return FolderRemoval::kFailed;
  }
  if (!*empty) {
    FailBecause(why, path + ": not empty");
    return FolderRemoval::kKept;
  }
  DescribeRemovedFolder(path);
  return FolderRemoval::kRemoved;
}

std::optional<ReadResult> OpenDescribed(const std::string& path, ReadHandle& file,
                                        FileStamp* stamp) {
  const DescribedEntry* entry = described_only ? DescribedEntryAt(path) : nullptr;
  if (entry == nullptr) {
    return std::nullopt;
  }
  if (!entry->exists) {
    return ReadResult::kMissing;
  }
  if (entry->is_folder) {
    return ReadResult::kNotAFile;
  }
  if (entry->content_dropped) {
    return ReadResult::kFailed;  // the run reads no such file again: never met
  }
  std::string bytes;
  if (!entry->content_known && !ReadAsItIs(path, bytes)) {
    return std::nullopt;  // the read itself tells why
  }
  if (bytes.size() > entry->file_kept) {
    bytes.resize(static_cast<std::size_t>(entry->file_kept));
  }
  OpenFiles().emplace_back(bytes + entry->bytes, 0);
  file.handle = -2 - static_cast<std::intptr_t>(OpenFiles().size() - 1);
  if (stamp != nullptr) {
    *stamp = FileStamp();
    stamp->size = OpenFiles().back().first.size();
  }
  return ReadResult::kRead;
}

std::optional<std::string> DescribedPathOfFile(std::uint64_t device, std::uint64_t file) {
  if (!described_only) {
    return std::nullopt;
  }
  const auto found = ChangedFiles().find({device, file});
  if (found == ChangedFiles().end()) {
    return std::nullopt;
  }
  return found->second;
}

bool FilesChangedByDescription() {
  return described_only && !ChangedFiles().empty();
}

bool IsDescribedHandle(const ReadHandle& file) {
  return file.handle <= -2;
}

namespace {

std::pair<std::string, std::size_t>& OpenFile(const ReadHandle& file) {
  return OpenFiles()[static_cast<std::size_t>(-2 - file.handle)];
}

}  // namespace

std::int64_t ReadDescribed(const ReadHandle& file, char* into, std::size_t size) {
  auto& [bytes, offset] = OpenFile(file);
  const std::size_t count = std::min(size, bytes.size() - offset);
  std::memcpy(into, bytes.data() + offset, count);
  offset += count;
  return static_cast<std::int64_t>(count);
}

std::uint64_t SizeOfDescribed(const ReadHandle& file) {
  return OpenFile(file).first.size();
}

void CloseDescribed(ReadHandle& file) {
  OpenFile(file).first.clear();
  file.handle = -1;
}

std::optional<PathFacts> DescribedFacts(const std::string& path) {
  const DescribedEntry* entry = described_only ? DescribedEntryAt(path) : nullptr;
  if (entry == nullptr) {
    return std::nullopt;
  }
  PathFacts facts;
  facts.name = path.substr(path.find_last_of("\\/") + 1);
  facts.kind = !entry->exists     ? PathKind::kMissing
               : entry->is_folder ? PathKind::kFolder
                                  : PathKind::kRegular;
  facts.target_kind = facts.kind;
  facts.link_count = entry->exists ? 1 : 0;
  return facts;
}
