// The install record: what the installs of one package changed in the host
// folder, kept in "Fenro\<package>\Fenro_Installed.txt" so that an uninstall
// can take back exactly that and nothing else.
//
// The file is CR LF text a person can read. Line 1 is the header; then one
// line per fact, its fields separated by a tab; the last line is "end":
//
//   Fenro installation record 1
//   package    <package>
//   folder     <folder the installs made for the record, e.g. Fenro\Tools>
//   registry created                        (there was no zrCommands before)
//   added      <name>  <line written>
//   replaced   <name>  <line written>  <line that stood there before>
//   appended   <toolbar path>  <bytes appended>
//   created    <toolbar path>  <bytes of the new file>
//   taken over <toolbar path>   (a toolbar another package made, since
//                                removed, that this one's button kept)
//
// A field holds any bytes: '%', a tab, a CR, an LF and every other control
// character are written as '%' and two upper-case hex digits ("%0D%0A" for a
// line end); every other byte, backslashes and commas included, stands as it
// is. Reading is strict: anything else is a damaged record.
#ifndef FENRO_STATE_INSTALL_RECORD_H_
#define FENRO_STATE_INSTALL_RECORD_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FileReplacement;  // platform/platform.h

// A registry line the installs wrote: added where no line of that name was,
// or in place of the line `before`. A record may hold several lines of a name
// (a user's line added above the package's before another install, an item
// given twice), the upper one first, as they stand in the registry.
struct RecordedLine {
  std::string name;
  std::string written;
  std::optional<std::string> before;
  // Of a line one run wrote in place of another (never in the file): how many
  // lines reading as a package's (this one's, or another's that took this
  // one's over) stood below it, of the same name.
  std::size_t standing_below = 0;
  bool operator==(const RecordedLine&) const = default;
};

// Bytes the installs wrote to a toolbar file: appended at its end, or the
// whole of a file they created.
struct RecordedToolbar {
  bool created = false;
  std::string path;
  std::string bytes;
  bool operator==(const RecordedToolbar&) const = default;
};

struct InstallRecord {
  std::string package;
  std::vector<std::string> folders;  // made for the record, outermost first
  bool registry_created = false;
  std::vector<RecordedLine> lines;
  std::vector<RecordedToolbar> toolbars;
  // Toolbars another package made and left, when it was removed, holding this
  // package's button: the removal that takes the last button out of one,
  // leaving a new toolbar without a button, removes it as its maker would.
  std::vector<std::string> toolbars_taken_over;

  // Whether the record holds no change of the host's files.
  bool HoldsNoChange() const { return !registry_created && lines.empty() && toolbars.empty(); }
};

// The folder of every package's files in the host folder, and of their records.
inline constexpr char kPackageRootFolder[] = "Fenro";

// The record's file, relative to the host folder, and the folders it lies in.
std::string RecordFolderOf(const std::string& package);
std::string RecordPathOf(const std::string& package);

// Whether a package name can name the record's folder on every platform: a
// Windows file name, not "." or "..", not a device name, not ending in '.' or
// a blank.
bool IsUsablePackageFolderName(const std::string& package);

// The bytes of the record file.
std::string FormatInstallRecord(const InstallRecord& record);

// Writes to `out`, a piece at a time, the record file of `kept` with what one
// install run changed (`run`) added, composed from both without copying
// either. The lines the run wrote of a name come first among the recorded
// lines of that name (the run writes the upper line of a name), with the text
// each replaced; of the recorded lines of that name, the lowest
// `standing_below` stay below them, the others are superseded (the run
// records only lines that did not read as the package's already, so a
// repeated install keeps the earlier text). A toolbar block already recorded
// stays as it is; new lines are added in the order met, new toolbar blocks
// after those of their path and before later paths.
void WriteInstallRecord(const InstallRecord& kept, const InstallRecord& run, FileReplacement& out);

// The lines of `kept` that `run` superseded: the package's earlier line of
// that name is no longer where it stood, and a record of another package that
// holds it as its earlier text is to get this line's earlier text.
std::vector<RecordedLine> SupersededLines(const InstallRecord& kept, const InstallRecord& run);

// Reads the bytes of a record file into `record`; false when they are not a
// whole record in this format.
bool ParseInstallRecord(std::string_view bytes, InstallRecord& record);

#endif  // FENRO_STATE_INSTALL_RECORD_H_
