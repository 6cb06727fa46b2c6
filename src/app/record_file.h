// The install record of a package on disk (state/install_record.h gives its
// format): read by the uninstall, added to by every install that changes a
// host file, written like every host file, whole or not at all.
#ifndef FENRO_APP_RECORD_FILE_H_
#define FENRO_APP_RECORD_FILE_H_

#include <string>
#include <unordered_set>
#include <vector>

#include "state/install_record.h"

enum class [[nodiscard]] RecordRead{
    kRead,        // `record` holds it
    kMissing,     // the package has no record
    kDamaged,     // a file is there that is not a whole record of the package, or
                  // names files no install of it writes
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
// for it, innermost first, that is left empty (RemoveFolderLeftEmpty). False
// when the record file could not be removed.
bool RemoveInstallRecord(const InstallRecord& record, std::string* why = nullptr);

// Removes `folder`, a folder of the records, when it is empty. One that holds
// anything stays, and one gone is no failure; one left empty that cannot be
// removed (held by another program) is recorded in FailedFiles. True when it
// was removed.
bool RemoveFolderLeftEmpty(const std::string& folder);

// --- The records of the other packages --------------------------------------
// A package's registry line may stand in place of another package's: its
// record then holds that line as its earlier text. When the package's line is
// no longer where it stood (the package wrote it anew elsewhere, or is
// removed), that record gets the earlier text the package's own record held,
// so that taking it back never brings back a line of a package gone.

// The records of every package in Fenro but `package`, into `others`. Every
// one must be read: kRead when all were; otherwise the result for the first
// that could not be (kDamaged, kUnreadable: Fenro cannot be listed, or a
// record read), with its path in `failed` and the reason in `why`.
RecordRead ReadOtherRecords(const std::string& package, std::vector<InstallRecord>& others,
                            std::string& failed, std::string* why);

// The names of `lines` whose line one of `others` holds as its earlier text:
// the package's line of that name lies below another package's.
std::unordered_set<std::string> NamesHeldBelow(const std::vector<InstallRecord>& others,
                                               const std::vector<RecordedLine>& lines);

// Every line of `others` whose earlier text is the written line of one of
// `gone` gets that one's earlier text instead (none: it was added; of
// several of a name, the first it can take); with
// `root_made`, the package going made Fenro, and every other record takes
// that over (the last package removed removes it); a toolbar of
// `toolbars_made`, which the package going made and left holding others'
// buttons, is taken over by every record that appended to it. Each record so
// changed is written. False when one could not be written (named in
// FailedFiles).
bool PassOnToOthers(std::vector<InstallRecord>& others, const std::vector<RecordedLine>& gone,
                    bool root_made, const std::vector<std::string>& toolbars_made = {});

// The install's record is written ahead of its work and again at its end:
// once the registry is merged, before it is written, and once the toolbars
// are done. Either holds the record as it was before the run (the base) with
// what the run changed, or is about to change, added, so that a run stopped
// at any moment leaves a record that holds everything it changed.

// Reads the package's record into InstallState.Record, the base of every
// record the run writes: RecordFound when there is one, RecordProblem when one
// is there that the run cannot add to.
void ReadRecordBase();

// Writes the base with what the run changed (InstallState.RunRecord) in place
// of the package's record, making its folders where they are missing. A run
// that changed nothing leaves the record as it is. False when the record
// cannot be written or cannot be added to: written ahead of the registry, its
// reason is recorded; at the end of the work (`final`), it is a failed write.
bool WriteRunRecord(bool final);

// Puts the record back as it was before the run, when the registry that was
// written ahead of could not be written; forgets what the run recorded.
void UndoRunRecord();

#endif  // FENRO_APP_RECORD_FILE_H_
