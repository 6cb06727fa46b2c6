#include "app/record_file.h"

#include <vector>

#include "platform/platform.h"
#include "state/install_state.h"
#include "state/text_lines.h"

namespace {

const char kPackageRootFolder[] = "Fenro";

// Makes `folder` where it is missing, adding it to `made`; false, with the
// reason, when it cannot be made or something other than a folder is there.
// An empty folder found there counts as made: an install stopped before it
// wrote its record left it.
bool MakeRecordFolder(const std::string& folder, std::vector<std::string>& made, std::string& why) {
  switch (CreateFolder(folder, &why)) {
    case CreateResult::kCreated:
      made.push_back(folder);
      return true;
    case CreateResult::kExists:
      why.clear();
      if (LookAtPath(folder).target_kind == PathKind::kFolder) {
        std::vector<FolderEntry> entries;
        if (ListFolder(folder, entries) && entries.empty()) {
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

// The record to write: the one there, with what the run changed and the
// folders it made added. False, with the reason, when the one there cannot be
// read or is damaged.
bool RecordWithRun(const std::string& package, const std::vector<std::string>& made,
                   InstallRecord& record, std::string& why) {
  switch (ReadInstallRecord(package, record, &why)) {
    case RecordRead::kRead:
      break;
    case RecordRead::kMissing:
      why.clear();
      record = InstallRecord();
      record.package = package;
      break;
    case RecordRead::kDamaged:
      why = "the record there is damaged; it is kept as it is";
      return false;
    case RecordRead::kUnreadable:
      return false;
  }
  InstallState.RunRecord.folders = made;
  AddToInstallRecord(record, InstallState.RunRecord);
  return true;
}

}  // namespace

RecordRead ReadInstallRecord(const std::string& package, InstallRecord& record, std::string* why) {
  if (!IsUsablePackageFolderName(package)) {
    return RecordRead::kMissing;
  }
  FileText text;
  switch (text.Read(RecordPathOf(package), nullptr, why)) {
    case ReadResult::kRead:
      break;
    case ReadResult::kMissing:
      return RecordRead::kMissing;
    case ReadResult::kNotAFile:
      Explain(why, RecordPathOf(package) + ": not a regular file");
      return RecordRead::kUnreadable;
    case ReadResult::kFailed:
      return RecordRead::kUnreadable;
  }
  const bool whole = ParseInstallRecord(text.bytes(), record) && record.package == package;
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

void WriteRunRecord() {
  if (InstallState.RunRecord.HoldsNoChange()) {
    return;
  }
  const std::string& package = InstallState.PackageName;
  const std::string path = RecordPathOf(package);
  std::string why = "not a name a folder may have on every platform";
  if (!IsUsablePackageFolderName(package)) {
    RecordFailedWrite(path, why);
    return;
  }
  why.clear();
  std::vector<std::string> made;
  InstallRecord record;
  const bool saved = MakeRecordFolder(kPackageRootFolder, made, why) &&
                     MakeRecordFolder(RecordFolderOf(package), made, why) &&
                     RecordWithRun(package, made, record, why) && SaveInstallRecord(record, &why);
  if (!saved) {
    RemoveFolders(made);
    RecordFailedWrite(path, why);
  }
}
