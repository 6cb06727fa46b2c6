// The install record of a package on disk (state/install_record.h gives its
// format): read by the uninstall, added to by every install that changes a
// host file, written like every host file, whole or not at all.
#ifndef FENRO_APP_RECORD_FILE_H_
#define FENRO_APP_RECORD_FILE_H_

#include <string>

#include "state/install_record.h"

enum class RecordRead {
  kRead,        // `record` holds it
  kMissing,     // the package has no record
  kDamaged,     // a file is there that is not a whole record of the package
  kUnreadable,  // it cannot be read (no permission, no regular file, a read error)
};

// Reads the record of `package`. A package name that cannot name a folder has
// no record.
RecordRead ReadInstallRecord(const std::string& package, InstallRecord& record,
                             std::string* why = nullptr);

// Puts `record` in place of the package's record file, inside the folders
// that must already exist. False, with the reason in `why`, when it could not.
bool SaveInstallRecord(const InstallRecord& record, std::string* why = nullptr);

// Removes the package's record file, and then each folder the installs made
// for it, innermost first, that is left empty. False when the record file
// could not be removed.
bool RemoveInstallRecord(const InstallRecord& record, std::string* why = nullptr);

// At the end of an install's file work: adds what the run changed
// (InstallState.RunRecord) to the package's record, making its folders where
// they are missing. A run that changed nothing leaves the record as it is.
// A record that cannot be written, or cannot be added to, is a failed write.
void WriteRunRecord();

#endif  // FENRO_APP_RECORD_FILE_H_
