#include "app/record_file.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "registry/command_registry.h"
#include "state/install_state.h"
#include "state/run_files.h"
#include "state/text_lines.h"
#include "toolbar/toolbar_format.h"

namespace {

// Whether `folder`, on the record's path, holds nothing but what an install
// stopped before it wrote its record may have left: the package's folder,
// holding nothing of the kind itself, or the record's scratch file.
bool HoldsOnlyLeftovers(const std::string& folder) {
  std::vector<FolderEntry> entries;
  return ListFolder(folder, entries) &&
         std::all_of(entries.begin(), entries.end(), [&folder](const FolderEntry& entry) {
           const std::string path = folder + "\\" + entry.name;
           const std::string& package = InstallState.Record.package;
           return path == RecordPathOf(package) + kScratchSuffix ||
                  (entry.is_folder && path == RecordFolderOf(package) && HoldsOnlyLeftovers(path));
         });
}

// Makes `folder` where it is missing, adding it to `made`; false, with the
// reason, when it cannot be made or something other than a folder is there.
// A folder that holds only leftovers counts as made: an install stopped
// before it wrote its record made it.
bool MakeRecordFolder(const std::string& folder, std::vector<std::string>& made, std::string& why) {
  switch (CreateFolder(folder, &why)) {
    case CreateResult::kCreated:
      made.push_back(folder);
      return true;
    case CreateResult::kExists:
      why.clear();
      if (LookAtPath(folder).target_kind == PathKind::kFolder) {
        if (HoldsOnlyLeftovers(folder)) {
          made.push_back(folder);
        }
        return true;
      }
      why = folder + ": not a folder";
      return false;
    case CreateResult::kFailed:
      break;
  }
  return false;
}

void RemoveFolders(const std::vector<std::string>& folders) {
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    (void)RemoveEmptyFolder(*folder);  // undoing an install: what stays is no failure
  }
}

// Whether `path` is one an install gives a new toolbar: "supp\<menu name>.t".
bool IsNewToolbarPath(const std::string& path) {
  const std::string folder = std::string(kToolbarFolder) + "\\";
  const std::string extension = ".t";
  return path.starts_with(folder) && path.ends_with(extension) &&
         IsUsableMenuName(path.substr(folder.size(), path.size() - folder.size() - 2));
}

// Whether a toolbar change of the record is one an install of its package
// makes: a toolbar directly in supp whose name the listing matches (".t" in
// any letter case), holding a block of exactly the appended form for the
// package; or a new toolbar under a name a menu name gives, of exactly the new
// toolbar's form for the package.
bool IsPackageToolbarChange(const RecordedToolbar& toolbar, const std::string& package) {
  if (toolbar.created) {
    return IsNewToolbarPath(toolbar.path) && IsNewToolbarFor(toolbar.bytes, package, true);
  }
  const std::string folder = std::string(kToolbarFolder) + "\\";
  return toolbar.path.starts_with(folder) && HasToolbarExtension(toolbar.path) &&
         IsBareFileName(toolbar.path.substr(folder.size())) &&
         IsAppendedBlockFor(toolbar.bytes, package);
}

// Whether a registry change of the record is one an install of its package
// makes: the package's line for the name, in place of one line of that name
// (no line end in it) that is no line of the package.
bool IsPackageLineChange(const RecordedLine& line, const std::string& package) {
  if (line.name.empty() || !IsPackageRegistryLine(line.written, line.name, package)) {
    return false;
  }
  if (!line.before) {
    return true;
  }
  const std::string& before = *line.before;
  // A line as read holds no LF (a CR it may hold: the last line without a
  // line end may even end in one).
  return before.starts_with(line.name + ",") && before.find('\n') == std::string::npos &&
         !IsPackageRegistryLine(before, line.name, package);
}

// Whether a record holds only what an install of its package writes: its
// folders are the record's own, its registry lines and toolbars are of the
// forms the install writes. A record that holds anything else (another file of
// the host, a path out of supp, a line or block of another form, edited by
// hand or brought with a package) is not one to act on.
bool HoldsOnlyPackageChanges(const InstallRecord& record) {
  const auto own_folder = [&record](const std::string& folder) {
    return folder == RunState::PackageRootFolder || folder == RecordFolderOf(record.package);
  };
  const auto line_change = [&record](const RecordedLine& line) {
    return IsPackageLineChange(line, record.package);
  };
  const auto toolbar_change = [&record](const RecordedToolbar& toolbar) {
    return IsPackageToolbarChange(toolbar, record.package);
  };
  return std::all_of(record.folders.begin(), record.folders.end(), own_folder) &&
         std::all_of(record.lines.begin(), record.lines.end(), line_change) &&
         std::all_of(record.toolbars.begin(), record.toolbars.end(), toolbar_change) &&
         std::all_of(record.toolbars_taken_over.begin(), record.toolbars_taken_over.end(),
                     IsNewToolbarPath);
}

// The name of the package's folder as it stands in Fenro, which Windows finds
// in any letter case, into `folder`: the package's own name when there is
// none. False, with why, when Fenro cannot be listed, or when several folders
// there name the package (twins in letter case, which only a case-sensitive
// file system holds): which one is the package's cannot be told then.
bool FindPackageFolder(const std::string& package, std::string& folder, std::string* why) {
  folder = package;
  std::vector<FolderEntry> entries;
  if (!ListFolder(RunState::PackageRootFolder, entries, HiddenEntries::kListed)) {
    return FailBecause(why, std::string(RunState::PackageRootFolder) + ": cannot be listed");
  }
  std::vector<std::string> matching;
  for (const FolderEntry& entry : entries) {
    if (entry.is_folder && SameFileName(entry.name, package)) {
      matching.push_back(RecordFolderOf(entry.name));
    }
  }
  if (matching.size() > 1) {
    std::sort(matching.begin(), matching.end());
    std::string named;
    for (const std::string& twin : matching) {
      named.append(named.empty() ? "" : " and ").append(twin);
    }
    return FailBecause(
        why,
        named + ": two folders for one package, named alike but for letter case; keep one of them");
  }
  if (matching.size() == 1) {
    folder = matching.front().substr(std::string(RunState::PackageRootFolder).size() + 1);
  }
  return true;
}

}  // namespace

namespace {

// Reads the record in the folder Fenro\<package>, `package` as the folder's
// name stands there.
RecordRead ReadRecordIn(const std::string& package, InstallRecord& record, std::string* why) {
  WholeFile text;
  switch (text.Read(RecordPathOf(package), nullptr, why)) {
    case ReadResult::kRead:
      break;
    case ReadResult::kMissing:
      return RecordRead::kMissing;
    case ReadResult::kNotAFile:
      FailBecause(why, RecordPathOf(package) + ": not a regular file");
      return RecordRead::kUnreadable;
    case ReadResult::kFailed:
      return RecordRead::kUnreadable;
  }
  // A record saved again by an editor may have gained a UTF-8 byte-order mark,
  // which is no part of its first line. The package as its folder names it: a
  // name differing only in letter case is the same package to Windows, and so
  // on every platform.
  std::string_view bytes = text.bytes();
  if (bytes.starts_with(kByteOrderMark)) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  const bool parsed = ParseInstallRecord(bytes, record) && SameFileName(record.package, package);
  if (parsed) {
    record.package = package;
  }
  return parsed && HoldsOnlyPackageChanges(record) ? RecordRead::kRead : RecordRead::kDamaged;
}

}  // namespace

namespace {

// A folder of the host named as Fenro in another letter case that holds a
// folder of the package, which only a case-sensitive file system holds beside
// Fenro (`root`, as the run finds it: missing, or another folder); empty when
// there is none. A record there is not where the installs keep it, and a run
// must not go on as if none were kept.
std::string PackageRootInAnotherCase(const std::string& package, const PathFacts& root) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(".", entries, HiddenEntries::kListed)) {
    return "";  // the host folder cannot be listed: no such folder is known
  }
  for (const FolderEntry& entry : entries) {
    if (!entry.is_folder || entry.name == RunState::PackageRootFolder ||
        !SameFileName(entry.name, RunState::PackageRootFolder)) {
      continue;
    }
    const PathFacts facts = LookAtPath(entry.name);
    if (root.kind != PathKind::kMissing && facts.device == root.device && facts.file == root.file) {
      continue;  // Fenro itself, as a file system blind to letter case lists it
    }
    std::vector<FolderEntry> packages;
    if (!ListFolder(entry.name, packages, HiddenEntries::kListed)) {
      return entry.name;  // what it holds cannot be told
    }
    for (const FolderEntry& folder : packages) {
      if (folder.is_folder && SameFileName(folder.name, package)) {
        return entry.name;
      }
    }
  }
  return "";
}

}  // namespace

RecordRead ReadInstallRecord(const std::string& given, InstallRecord& record, std::string* why) {
  if (!IsUsablePackageFolderName(given)) {
    return RecordRead::kMissing;
  }
  const PathFacts root = LookAtPath(RunState::PackageRootFolder);
  const bool root_is_folder = root.target_kind == PathKind::kFolder;
  if (const std::string other = PackageRootInAnotherCase(given, root); !other.empty()) {
    FailBecause(why, root_is_folder
                         ? other + " and " + RunState::PackageRootFolder +
                               ": the packages' folder in two letter cases, " + given + "'s in " +
                               other + "; keep one of them"
                         : other + ": the packages' folder in another letter case; rename it " +
                               RunState::PackageRootFolder);
    return RecordRead::kUnreadable;
  }
  // A Fenro that is no folder holds no record, on every platform.
  if (!root_is_folder) {
    return RecordRead::kMissing;
  }
  std::string folder;
  if (!FindPackageFolder(given, folder, why)) {
    return RecordRead::kUnreadable;
  }
  return ReadRecordIn(folder, record, why);
}

bool SaveInstallRecord(const InstallRecord& record, std::string* why) {
  return ReplaceFileContent(RecordPathOf(record.package), FormatInstallRecord(record),
                            LinkHandling::kKeepLink, nullptr, why) != ReplaceResult::kFailed;
}

bool RemoveFolderLeftEmpty(const std::string& folder) {
  std::string why;
  switch (RemoveEmptyFolder(folder, &why)) {
    case FolderRemoval::kRemoved:
      return true;
    case FolderRemoval::kKept:
      break;  // it holds the user's own files, or is gone
    case FolderRemoval::kFailed:
      AddFailedWrite(folder, why);
      break;
  }
  return false;
}

bool RemoveInstallRecord(const InstallRecord& record, std::string* why) {
  if (!RemoveFile(RecordPathOf(record.package), why)) {
    return false;
  }
  // A folder that stays keeps the folders it lies in.
  for (auto folder = record.folders.rbegin();
       folder != record.folders.rend() && RemoveFolderLeftEmpty(*folder); ++folder) {
  }
  return true;
}

RecordRead ReadOtherRecords(const std::string& package, std::vector<InstallRecord>& others,
                            std::string& failed, std::string* why) {
  others.clear();
  // A Fenro that is no folder holds no record, on every platform.
  if (LookAtPath(RunState::PackageRootFolder).target_kind != PathKind::kFolder) {
    return RecordRead::kRead;
  }
  std::vector<FolderEntry> entries;
  if (!ListFolder(RunState::PackageRootFolder, entries, HiddenEntries::kListed)) {
    failed = RunState::PackageRootFolder;
    return RecordRead::kUnreadable;
  }
  for (const FolderEntry& entry : entries) {
    if (!entry.is_folder || SameFileName(entry.name, package) ||
        !IsUsablePackageFolderName(entry.name)) {
      continue;
    }
    InstallRecord other;
    switch (const RecordRead read = ReadRecordIn(entry.name, other, why)) {
      case RecordRead::kRead:
        others.push_back(std::move(other));
        break;
      case RecordRead::kMissing:
        break;  // a package folder without a record: nothing to take over
      case RecordRead::kDamaged:
      case RecordRead::kUnreadable:
        failed = RecordPathOf(entry.name);
        return read;
    }
  }
  return RecordRead::kRead;
}

std::unordered_set<std::string> NamesHeldBelow(const std::vector<InstallRecord>& others,
                                               const std::vector<RecordedLine>& lines) {
  std::unordered_map<std::string_view, std::string_view> written_of;
  for (const RecordedLine& line : lines) {
    written_of.emplace(line.name, line.written);
  }
  std::unordered_set<std::string> held;
  for (const InstallRecord& other : others) {
    for (const RecordedLine& line : other.lines) {
      const auto found = written_of.find(line.name);
      if (found != written_of.end() && line.before == found->second) {
        held.insert(line.name);
      }
    }
  }
  return held;
}

namespace {

// Whether `record` holds a block appended to the toolbar at `path`.
bool AppendedTo(const InstallRecord& record, const std::string& path) {
  return std::any_of(
      record.toolbars.begin(), record.toolbars.end(),
      [&path](const RecordedToolbar& toolbar) { return !toolbar.created && toolbar.path == path; });
}

// `other` takes over the toolbars in `made` that it appended to; true when it
// took over one it did not hold yet.
bool TakeOverToolbars(InstallRecord& other, const std::vector<std::string>& made) {
  bool changed = false;
  std::vector<std::string>& taken = other.toolbars_taken_over;
  for (const std::string& path : made) {
    if (AppendedTo(other, path) && std::find(taken.begin(), taken.end(), path) == taken.end()) {
      taken.push_back(path);
      changed = true;
    }
  }
  return changed;
}

}  // namespace

bool PassOnToOthers(std::vector<InstallRecord>& others, const std::vector<RecordedLine>& gone,
                    bool root_made, const std::vector<std::string>& toolbars_made) {
  std::unordered_map<std::string_view, std::vector<const RecordedLine*>> gone_of;
  for (const RecordedLine& line : gone) {
    gone_of[line.name].push_back(&line);
  }
  bool all_written = true;
  for (InstallRecord& other : others) {
    bool changed = TakeOverToolbars(other, toolbars_made);
    std::vector<std::string>& folders = other.folders;
    if (root_made &&
        std::find(folders.begin(), folders.end(), RunState::PackageRootFolder) == folders.end()) {
      folders.insert(folders.begin(), RunState::PackageRootFolder);
      changed = true;
    }
    for (RecordedLine& line : other.lines) {
      const auto found = gone_of.find(line.name);
      if (found == gone_of.end()) {
        continue;
      }
      // The first gone line it stands in place of whose earlier text it can
      // take: never a record's own line (records written in between by a run
      // stopped part way could lead there).
      for (const RecordedLine* went : found->second) {
        const std::optional<std::string>& earlier = went->before;
        if (line.before == went->written &&
            (!earlier || !IsPackageRegistryLine(*earlier, line.name, other.package))) {
          line.before = earlier;
          changed = true;
          break;
        }
      }
    }
    std::string why;
    if (changed && !SaveInstallRecord(other, &why)) {
      AddFailedWrite(RecordPathOf(other.package), why);
      all_written = false;
    }
  }
  return all_written;
}

void ReadRecordBase() {
  InstallRecord& base = InstallState.Record;
  std::string why;
  switch (ReadInstallRecord(InstallState.PackageName, base, &why)) {
    case RecordRead::kRead:
      InstallState.RecordFound = 1;
      return;
    case RecordRead::kMissing:
      base = InstallRecord();
      // Found above, where the record was looked for.
      (void)FindPackageFolder(InstallState.PackageName, base.package, nullptr);
      return;
    case RecordRead::kDamaged:
      InstallState.RecordProblem = "the record there is damaged; it is kept as it is";
      break;
    case RecordRead::kUnreadable:
      InstallState.RecordProblem = why.empty() ? "the record there cannot be read" : why;
      break;
  }
  base = InstallRecord();
  base.package = InstallState.PackageName;  // no record is written with a problem
}

namespace {

// Writes the base with what the run changed so far, making the record's
// folders where they are missing. False, with the reason, when it could not.
bool SaveRunRecord(std::string& why) {
  const std::string& package = InstallState.Record.package;
  if (!IsUsablePackageFolderName(package)) {
    why = "not a name a folder may have on every platform";
    return false;
  }
  if (!InstallState.RecordProblem.empty()) {
    why = InstallState.RecordProblem;
    return false;
  }
  InstallRecord& run = InstallState.RunRecord;
  std::vector<std::string> made;
  bool saved = MakeRecordFolder(RunState::PackageRootFolder, made, why) &&
               MakeRecordFolder(RecordFolderOf(package), made, why);
  run.folders.insert(run.folders.end(), made.begin(), made.end());
  if (saved) {
    FileReplacement record(RecordPathOf(package), LinkHandling::kKeepLink);
    WriteInstallRecord(InstallState.Record, run, record);
    saved = record.Commit(nullptr, &why) != ReplaceResult::kFailed;
  }
  if (!saved) {
    RemoveFolders(made);
    run.folders.resize(run.folders.size() - made.size());
  }
  return saved;
}

}  // namespace

bool WriteRunRecord(bool final) {
  if (InstallState.RunRecord.HoldsNoChange()) {
    return true;
  }
  std::string why;
  if (SaveRunRecord(why)) {
    return true;
  }
  const std::string path = RecordPathOf(InstallState.Record.package);
  if (final) {
    AddFailedWrite(path, why);
  } else {
    AddFailureReason(path + ": " + why);
  }
  return false;
}

void UndoRunRecord() {
  InstallRecord& run = InstallState.RunRecord;
  // A record the run may have written is one it could add to; under the lock
  // nobody else made it meanwhile.
  const std::string& package = InstallState.Record.package;
  if (InstallState.RecordProblem.empty() && IsUsablePackageFolderName(package)) {
    // An undo that fails leaves a record that claims more than was done; its
    // reason goes with the run's error.
    // The record found is put back; one the run made goes, a file only: a
    // link found under the record's name (one that leads nowhere) stays.
    std::string why;
    if (InstallState.RecordFound == 1) {
      if (!SaveInstallRecord(InstallState.Record, &why)) {
        AddFailureReason(RecordPathOf(package) + ": " + why);
      }
    } else if (LookAtPath(RecordPathOf(package)).kind == PathKind::kRegular &&
               !RemoveFile(RecordPathOf(package), &why)) {
      AddFailureReason(RecordPathOf(package) + ": " + why);
    }
    RemoveFolders(run.folders);
  }
  run = InstallRecord();
}
