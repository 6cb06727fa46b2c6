#include "app/record_file.h"

#include <algorithm>
#include <vector>

#include "platform/platform.h"
#include "state/install_state.h"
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
           return path == RecordPathOf(InstallState.PackageName) + kScratchSuffix ||
                  (entry.is_folder && path == RecordFolderOf(InstallState.PackageName) &&
                   HoldsOnlyLeftovers(path));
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
    RemoveEmptyFolder(*folder);
  }
}

// Whether a record holds only what an install of its package writes there: its
// folders are the record's own, its toolbars lie in supp under names a toolbar
// may have. A record that names anything else (another file of the host, a
// path out of supp) is not one to act on.
bool NamesOnlyThePackagesFiles(const InstallRecord& record) {
  const auto own_folder = [&record](const std::string& folder) {
    return folder == RunState::PackageRootFolder || folder == RecordFolderOf(record.package);
  };
  const std::string toolbars = "supp\\";
  const auto in_supp = [&toolbars](const RecordedToolbar& toolbar) {
    return toolbar.path.starts_with(toolbars) &&
           IsUsableMenuName(toolbar.path.substr(toolbars.size()));
  };
  return std::all_of(record.folders.begin(), record.folders.end(), own_folder) &&
         std::all_of(record.toolbars.begin(), record.toolbars.end(), in_supp);
}

}  // namespace

RecordRead ReadInstallRecord(const std::string& package, InstallRecord& record, std::string* why) {
  if (!IsUsablePackageFolderName(package)) {
    return RecordRead::kMissing;
  }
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
  const bool whole = ParseInstallRecord(text.bytes(), record) && record.package == package &&
                     NamesOnlyThePackagesFiles(record);
  return whole ? RecordRead::kRead : RecordRead::kDamaged;
}

bool SaveInstallRecord(const InstallRecord& record, std::string* why) {
  return ReplaceFileContent(RecordPathOf(record.package), FormatInstallRecord(record),
                            LinkHandling::kKeepLink, nullptr, why) != ReplaceResult::kFailed;
}

bool RemoveInstallRecord(const InstallRecord& record, std::string* why) {
  if (!RemoveFile(RecordPathOf(record.package), why)) {
    return false;
  }
  RemoveFolders(record.folders);
  return true;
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
      base.package = InstallState.PackageName;
      return;
    case RecordRead::kDamaged:
      InstallState.RecordProblem = "the record there is damaged; it is kept as it is";
      return;
    case RecordRead::kUnreadable:
      InstallState.RecordProblem = why.empty() ? "the record there cannot be read" : why;
      return;
  }
}

namespace {

// Writes the base with what the run changed so far, making the record's
// folders where they are missing. False, with the reason, when it could not.
bool SaveRunRecord(std::string& why) {
  const std::string& package = InstallState.PackageName;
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
  if (final) {
    AddFailedWrite(RecordPathOf(InstallState.PackageName), why);
  } else {
    AddFailureReason(RecordPathOf(InstallState.PackageName) + ": " + why);
  }
  return false;
}

void UndoRunRecord() {
  InstallRecord& run = InstallState.RunRecord;
  // A record the run may have written is one it could add to; under the lock
  // nobody else made it meanwhile.
  if (InstallState.RecordProblem.empty() && IsUsablePackageFolderName(InstallState.PackageName)) {
    if (InstallState.RecordFound == 1) {
      SaveInstallRecord(InstallState.Record);
    } else if (LookAtPath(RecordPathOf(InstallState.PackageName)).kind != PathKind::kMissing) {
      RemoveFile(RecordPathOf(InstallState.PackageName));
    }
    RemoveFolders(run.folders);
  }
  run = InstallRecord();
}
