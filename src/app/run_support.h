// What the install and the uninstall runs share: the files of the run, the
// one lock of the host folder, and the way every message reaches the user and
// the log.
#ifndef FENRO_APP_RUN_SUPPORT_H_
#define FENRO_APP_RUN_SUPPORT_H_

#include <functional>
#include <string>
#include <string_view>

#include "state/run_files.h"

inline constexpr char kBusyText[] =
    "Another installation is running in this folder. Try again when it has ended.";

// How long a run waits for another run in the same folder to end.
inline constexpr int kLockWaitSeconds = 30;
inline constexpr int kExitComplete = 0;
inline constexpr int kExitError = -1;
// Another run held the host folder for the whole wait: nothing was changed;
// the status installers give "another installation is in progress", on which
// deployment engines try again.
inline constexpr int kExitBusy = 1618;

// The status of a run that ends with its error message: kExitBusy when another
// run held the folder, else kExitError.
int FailureStatus();

// Takes `path`, as the command line gives it, as the run's log (LogPath): the
// name Windows trims its trailing dots and blanks to; none for the null device
// (NUL in any letter case); none either, said once on standard error, for any
// other device name.
void ChooseLog(std::string path);

// The file `path`, as the command line gives it, names for the run's log or
// report, as ChooseLog takes it: empty for a device name, and then `refused`
// for any but the null device.
std::string OutputFileOf(std::string path, bool& refused);

// Writes `bytes` whole to the file `path` (the run's report), under the rules
// of the log: never one of the run's files, never through a link. False, with
// why, when it could not be written.
bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string* why);

// Every message of the run: logged when a log was asked for, shown unless the
// run is quiet. A log that cannot be written changes nothing else.
//
// An error message carries the system's reasons for what failed, one line
// "reason: ..." each: the log has them after the text, standard error too; the
// message box shows the text alone.
void Tell(std::string_view text, std::string_view caption, std::string_view reasons = {});

// Shows `text` in a message box under `caption`, as the one rule for boxes
// says (box_text.h); where the box leaves some of it out, the whole text goes
// to standard output first.
void ShowBox(std::string_view text, std::string_view caption);

// The message of a run that ends with -1, as Tell shows it; a quiet run, which
// shows nothing, also writes it in one line on standard error, so that
// whoever started the run learns why from there.
void TellFailure(std::string_view text, std::string_view caption, std::string_view reasons);

// A report the run writes for a program that runs it (a deployment engine):
// to standard output, and to the log as an entry under `caption`. Nothing is
// shown.
void Report(std::string_view text, std::string_view caption);

// A remark on the run that is no message: written to standard error and,
// when a log was asked for, to the log as an entry of its own ("[Note]" and
// the line). Nothing is shown.
void Note(const std::string& line);

// Does `work`, the file work of a run, while the run holds the lock of the
// host folder (one run at a time: a second run waits for the first, then
// finds its work done), without a message in between. A journal a stopped run
// left is finished first. Where runs are planned (RunsArePlanned), `work`
// works out the run's plan and the plan is then carried out whole
// (app/run_journal.h); a plan worked out in part, as memory ran out, is not.
// False, with the text of the error message in MessageText, when the lock
// cannot be had, the journal cannot be finished, `work` returns false, memory
// runs out part way (`out_of_memory_text`), or a step of the plan cannot be
// made (the files named, then `failed_tail` on a line of its own); the lock
// is released in every case.
bool DoLocked(const std::function<bool()>& work, const char* out_of_memory_text,
              const char* failed_tail = nullptr);

// One line per file the run could not change or read, in the order met.
std::string FailedFilesText();

// What a removal or a status says, and ends with -1 on, in a folder that is
// no host's (HoldsHostFiles false).
inline constexpr char kNoHostText[] =
    "This folder is no host folder: it holds none of zrCommands, supp, temp and Fenro.\n"
    "Run the installer in the host's folder. Nothing was changed.";

// Whether the current folder holds any of the host's files (zrCommands, supp,
// temp, Fenro): a run started elsewhere (the system's folder, where a host
// folder too long to be a current folder leaves it) never answers for a host
// it was not given.
bool HoldsHostFiles();

#endif  // FENRO_APP_RUN_SUPPORT_H_
