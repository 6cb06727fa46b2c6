// InstallState (of type RunState): the one process-wide state of an installer
// run.
//
// Every operation reads and writes its fields directly; nothing else keeps
// state from one call to the next. The state is built before WinMain runs, its
// texts and lists in declaration order, and the last field built opens the
// installation description. It is taken down in reverse order after WinMain
// returns.
//
// Target positions 0 to 3 tie together TargetCodes[p], TargetOption[p]
// (description line 11 + p), TargetFound[p] and PromptList entry 10 + p (the
// menu name of a new toolbar). A target is enabled when its TargetOption is
// exactly "Y".
#ifndef FENRO_STATE_INSTALL_STATE_H_
#define FENRO_STATE_INSTALL_STATE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/run_plan.h"
#include "state/install_record.h"
#include "state/numbered_list.h"
#include "state/text_lines.h"

// A file the run could not change or read.
struct FailedFile {
  std::string path;
  bool read = false;  // it was to be read; else changed
  std::string reason;
  bool stopped = false;  // the run stopped on it, with an error message of its own
};

struct RunState {
  // --- Fixed data ---
  // The target codes, in target order.
  static constexpr std::array<char, 4> TargetCodes = {'2', '3', '4', '6'};

  // --- Counters and flags (flags hold 0 or 1) ---
  // Highest valid index of ItemList once the items are read; one ahead while
  // they are read.
  std::int32_t ItemCount = 1;
  // Target code of the last toolbar file that matched; written only on a match.
  char MatchedCode = '\0';
  // The toolbar file examined last belongs to an enabled target.
  std::int32_t MatchFound = 0;
  // By target position: an existing toolbar file of that target was matched.
  std::array<std::int32_t, 4> TargetFound = {0, 0, 0, 0};
  // Some enabled target had its toolbar handled; chooses the closing message.
  std::int32_t TargetHandled = 0;
  // The toolbar file scanned last already mentions the package.
  std::int32_t PackageOnToolbar = 0;
  // A toolbar file could not be read: no new toolbar is made in this run, as
  // it may be the very target's.
  std::int32_t ToolbarUnreadable = 0;
  // The log could not be written once already (said once on standard error).
  std::int32_t LogFailed = 0;
  // The run shows no message and waits for nobody (the /quiet switch).
  std::int32_t QuietRun = 0;
  // Another run held the host folder for the whole wait: the run ends with
  // the status of its own for that (a try-again, not a failure).
  std::int32_t HostBusy = 0;
  // The run would not start its work: its inputs or its folder are unusable
  // (nothing was changed).
  std::int32_t RunRefused = 0;

  // --- Constructed fields, in construction order ---
  // ItemList entry 1: names the package's icon, toolbar command and macro folder.
  std::string PackageName;
  // Line 15 of the installation description: the package button's tooltip.
  std::string HintText;
  // Constant text pieces.
  static constexpr char LoadCommandWord[] = "$load";
  static constexpr const char* PackageRootFolder = kPackageRootFolder;
  static constexpr char CommaText[] = ",";
  static constexpr char BackslashText[] = "\\";
  static constexpr char SpaceText[] = " ";
  static constexpr char DotText[] = ".";
  // By target position: the user's answers, description lines 11 to 14.
  std::array<std::string, 4> TargetOption;
  // Text of the error message being shown.
  std::string MessageText;
  // Text of the welcome message.
  std::string WelcomeText;
  // The file every message is logged to (the /log switch); empty: no log.
  std::string LogPath;
  // Path of the toolbar file being handled.
  std::string ToolbarPath;
  // The line read last from the toolbar list file.
  std::string ToolbarListLine;
  // The bytes of the toolbar file at ToolbarTextPath as MatchToolbarTarget
  // read them, for AppendPackageButton to scan without reading the file again;
  // ToolbarTextPath is empty when there are none.
  std::string ToolbarText;
  std::string ToolbarTextPath;
  // Lines of the prompts file; entry k is line k.
  NumberedList PromptList;
  // The package items; entry k is description line 19 + k; entry 1 is the package.
  NumberedList ItemList;
  // The command registry as read: which file it was and in what state, so that
  // a registry changed meanwhile by another program is not overwritten.
  FileStamp RegistryStamp;
  // One line "Error writing File <path>" or "Error reading File <path>" for
  // each file the run set out to change, or had to read, and could not, in the
  // order met, entries 1 to FailedFileCount.
  NumberedList FailedFiles;
  std::int32_t FailedFileCount = 0;
  // The system's reasons for what failed, one line "reason: ..." each in the
  // order met, written after the error message's text to the log and to
  // standard error; the message boxes show no reasons.
  std::string FailureReasons;
  // Every file the run could not change or read, for the report: those of
  // FailedFiles and those an error message of its own names, in the order
  // met, each with whether it was to be read and the system's reason (empty:
  // none given here).
  std::vector<FailedFile> FailedFileDetails;
  // The changes the run made, step by step, for the report: those of a run
  // that was stopped, which this run finished first, and this run's own.
  RunPlan StoppedRunPlan;
  RunPlan PlanMade;
  // What this install run changed in the host's files, for the install record
  // of the package: the registry lines of the last merge written, the toolbar
  // blocks appended and the toolbars created.
  InstallRecord RunRecord;
  // The package's record as it was before the run (the install adds to it):
  // whether there is one, and why the run cannot add to the one there (empty
  // when it can).
  std::int32_t RecordFound = 0;
  std::string RecordProblem;
  // The package's record as read before the run changes anything (the
  // install's base, the uninstall's work).
  InstallRecord Record;
  // The installation description, read as the record is built; failed when the
  // file is missing or cannot be read whole.
  LineStream DescriptionStream;

  RunState();
};

extern RunState InstallState;

// The position (0 to 3) of the target whose code is `code`; -1 when `code` is
// no target code.
int TargetPositionOf(char code);

// Whether the target at `position` is enabled. REQUIRES: 0 <= position <= 3.
bool IsTargetEnabled(int position);

// The line that names a file the run could not change ("Error writing File
// <path>") or read ("Error reading File <path>"), in every message.
std::string ErrorWritingFile(std::string_view path);
std::string ErrorReadingFile(std::string_view path);

// Records a file the run could not change (AddFailedWrite) or a toolbar it
// could not read (AddFailedRead, which also sets ToolbarUnreadable), by the
// path the run knows it by, in FailedFiles, and the system's reason, when there
// is one, in FailureReasons.
void AddFailedWrite(const std::string& path, const std::string& reason = "");
void AddFailedRead(const std::string& path, const std::string& reason = "");

// The line of an error message of its own that names the file the run could
// not change (StopWritingFile) or read (StopReadingFile), and stops on: the
// file is kept for the report (FailedFileDetails), not among FailedFiles; its
// reason, when the caller has one, goes to FailureReasons as the caller says.
std::string StopWritingFile(const std::string& path, const std::string& reason = "");
std::string StopReadingFile(const std::string& path, const std::string& reason = "");

// Records the reason of a failure in FailureReasons; an empty one is none.
void AddFailureReason(const std::string& reason);

#endif  // FENRO_STATE_INSTALL_STATE_H_
