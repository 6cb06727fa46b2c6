// The installer run. WinMain (declared in platform/platform.h) performs it
// once, from the welcome message to the closing message, over InstallState, and
// returns the exit status: 0 after a complete run, -1 after an error message.
//
// The run reads three inputs itself, all below the current directory:
//   temp\Fenro_Installer_Prompts.tmp  line k is PromptList entry k: message
//                                     texts and the menu names of new toolbars
//   temp\Fenro_Installation.tmp       target answers, hint text, package items
//   temp\Fenro_tbList.tmp             bare toolbar file names, written by the
//                                     run's own listing command
// It reports, and ends with -1 on, those three inputs being unusable, the
// command registry that cannot be read or written whole (before anything else
// changes), and, in place of the closing message, every toolbar file it could
// not change. A run that ends with 0 did all its work.

#include <cstdio>
#include <new>
#include <string>

#include "app/command_line.h"
#include "app/installation_description.h"
#include "app/installer_run.h"
#include "app/preview_report.h"
#include "app/record_file.h"
#include "app/run_report.h"
#include "app/run_support.h"
#include "app/status_run.h"
#include "app/uninstall_run.h"
#include "platform/described_changes.h"
#include "platform/platform.h"
#include "registry/command_registry.h"
#include "state/install_state.h"
#include "state/prompt_lines.h"
#include "state/text_lines.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_format.h"

namespace {

const char kListToolbarsCommand[] = "dir supp\\*.t /b > temp\\Fenro_tbList.tmp";
const char kDeleteInstallerCommand[] = "del FenroAutoInstaller.exe /q/f";

const char kOutOfMemoryText[] = "Not enough memory to complete the installation.";
const char kUnexpectedErrorText[] = "The installation stopped on an unexpected error.";

// Whether `name` holds a CR that is no part of a line end: left in a name, it
// would be written into a file name or a registry line.
bool HoldsCarriageReturn(std::string_view name) {
  return name.find('\r') != std::string_view::npos;
}

}  // namespace

bool LoadPrompts() {
  LineStream prompts(kPromptsPath);
  if (prompts.fail()) {
    AddFailureReason(prompts.reason());
    return false;
  }
  std::string line;
  while (LinesRemain(prompts)) {
    ReadLine(prompts, line);
    InstallState.PromptList.Append(line);
  }
  if (prompts.bad()) {
    AddFailureReason(prompts.reason());
  }
  if (prompts.bad() || InstallState.PromptList.HighestIndex() < kPromptsNeeded) {
    return false;
  }
  for (std::int32_t i = kPromptFirstMenuName; i <= kPromptLastMenuName; ++i) {
    if (HoldsCarriageReturn(InstallState.PromptList.At(i))) {
      return false;
    }
  }
  return true;
}

namespace {

int ReportPromptsError() {
  InstallState.RunRefused = 1;
  InstallState.MessageText = "Error opening File Fenro_Installer_Prompts.tmp";
  TellFailure(InstallState.MessageText, "Error", InstallState.FailureReasons);
  return kExitError;
}

void ShowWelcome() {
  const NumberedList& prompts = InstallState.PromptList;
  InstallState.WelcomeText = std::string(prompts.At(kPromptWelcome)) + "\n" +
                             std::string(prompts.At(kPromptWelcomeSecondLine));
  Tell(InstallState.WelcomeText, prompts.At(kPromptWelcomeCaption));
}

// Shows MessageText under the caption of the run's error messages and ends the
// run.
int ShowErrorMessage() {
  // Before the prompts are read (memory ran out reading them, or an uninstall,
  // which reads none), the caption is the uninstall's.
  const NumberedList& prompts = InstallState.PromptList;
  TellFailure(
      InstallState.MessageText,
      prompts.HighestIndex() >= kPromptErrorCaption ? prompts.At(kPromptErrorCaption) : "Error",
      InstallState.FailureReasons);
  return FailureStatus();
}

int ReportError(const std::string& text) {
  InstallState.MessageText = text;
  return ShowErrorMessage();
}

// The error message of the last resort, which must end the run with -1 even
// when the message itself cannot be composed (memory still short): then only
// its text goes to standard error.
int ReportLastResort(const char* text) noexcept {
  try {
    return ReportError(text);
  } catch (...) {
    std::fprintf(stderr, "FenroInstaller: %s\n", text);
    return kExitError;
  }
}

int ReportMissingDescription() {
  InstallState.RunRefused = 1;
  return ReportError(std::string(InstallState.PromptList.At(kPromptMissingDescription)) +
                     RunState::SpaceText + "\"Fenro_Installation.tmp\"");
}

// A description that is there but cannot be read (no permission, a read error,
// text of another kind) is not a missing one: the file is named, with why.
int ReportUnreadableDescription() {
  InstallState.RunRefused = 1;
  AddFailureReason(InstallState.DescriptionStream.reason());
  return ReportError(StopReadingFile(kDescriptionPath, InstallState.DescriptionStream.reason()));
}

void ShowClosingMessage() {
  const NumberedList& prompts = InstallState.PromptList;
  if (InstallState.TargetHandled == 1) {
    Tell(prompts.At(kPromptComplete), prompts.At(kPromptCompleteCaption));
  } else {
    Tell(prompts.At(kPromptNothingEnabled), prompts.At(kPromptErrorCaption));
  }
}

// Every non-empty name in the toolbar list is a toolbar file in supp. A line
// with '?' names a toolbar the listing could not name, which cannot be read
// then; any other line that is no bare file name could lead out of supp and is
// passed over.
void RunToolbarPass(std::istream& toolbar_list) {
  while (LinesRemain(toolbar_list)) {
    ReadLine(toolbar_list, InstallState.ToolbarListLine);
    InstallState.ToolbarPath = "supp\\" + InstallState.ToolbarListLine;
    if (IsUnnamedFileName(InstallState.ToolbarListLine)) {
      AddFailedRead(InstallState.ToolbarPath);
      continue;
    }
    if (InstallState.ToolbarListLine.empty() || !IsBareFileName(InstallState.ToolbarListLine)) {
      continue;
    }
    MatchToolbarTarget(InstallState.ToolbarPath);
    if (InstallState.MatchFound == 1) {
      AppendPackageButton(InstallState.ToolbarPath, InstallState.MatchedCode);
    }
  }
}

// Offers every target without a matched toolbar file, in target order; only
// the enabled ones get a new toolbar.
void CreateMissingToolbars() {
  if (InstallState.ToolbarUnreadable == 1) {
    return;  // the toolbar that could not be read may be the very target's
  }
  for (std::size_t p = 0; p < RunState::TargetCodes.size(); ++p) {
    if (InstallState.TargetFound[p] == 0) {
      CreateTargetToolbar(RunState::TargetCodes[p]);
    }
  }
}

void EmptyLists() {
  InstallState.PromptList.Empty();
  InstallState.ItemList.Empty();
  InstallState.FailedFiles.Empty();
}

// Reads, merges and writes the command registry, reading it anew when another
// program changed it meanwhile; the record is written ahead of the registry,
// and put back when the registry cannot be written. A record that cannot be
// written ahead holds the registry back: a line replaced without its record
// could never be restored. Returns the error text; empty when all was done.
std::string UpdateRegistry() {
  RegistryWrite written = RegistryWrite::kChanged;
  for (int attempt = 1; attempt <= kAttemptsWhileChanged && written == RegistryWrite::kChanged;
       ++attempt) {
    RegistryRead read = RegistryRead::kRead;
    written = WriteCommandRegistry(read, [] { return WriteRunRecord(false); });
    if (read == RegistryRead::kUnreadable) {
      UndoRunRecord();
      return StopReadingFile(kRegistryPath);
    }
  }
  if (written == RegistryWrite::kHeldBack) {
    UndoRunRecord();
    return StopWritingFile(RecordPathOf(InstallState.PackageName));
  }
  if (written != RegistryWrite::kDone) {
    UndoRunRecord();
    return StopWritingFile(kRegistryPath);
  }
  // The package's earlier lines that the run wrote anew elsewhere are no
  // longer below another package's: that package's record takes over their
  // earlier texts.
  const std::vector<RecordedLine> superseded =
      SupersededLines(InstallState.Record, InstallState.RunRecord);
  if (!superseded.empty()) {
    // A record that cannot be read cannot take them over. A run that plans
    // its changes stops before it makes any: the record, once mended, gets
    // them from the next run. Elsewhere the registry is changed already, and
    // the record is named as one the run could not change.
    std::vector<InstallRecord> others;
    std::string failed;
    std::string why;
    const RecordRead read = ReadOtherRecords(InstallState.Record.package, others, failed, &why);
    if (read != RecordRead::kRead && ChangesDescribedOnly()) {
      ForgetPlannedChanges();
      AddFailureReason(read == RecordRead::kDamaged ? failed + ": not a whole record of its package"
                                                    : why);
      return StopReadingFile(failed, why);
    }
    if (read != RecordRead::kRead) {
      AddFailedWrite(failed, why);
    }
    (void)PassOnToOthers(others, superseded, false);  // what fails is named in FailedFiles
  }
  return "";
}

}  // namespace

bool InstallPackage() {
  InstallState.PackageName = InstallState.ItemList.At(1);
  ReadRecordBase();
  // A registry that could not be read whole or written whole stops the run
  // before anything else changes, so the installer stays for another try.
  if (const std::string error = UpdateRegistry(); !error.empty()) {
    InstallState.MessageText = error;
    return false;
  }
  InstallState.DescriptionStream.Close();
  std::string why;
  const bool listed = RunShellCommand(kListToolbarsCommand, &why) == 0;
  AddFailureReason(why);
  why.clear();
  if (RunShellCommand(kDeleteInstallerCommand, &why) != 0) {
    AddFailedWrite(kInstallerPath, why);
  }
  LineStream toolbar_list(kToolbarListPath);
  const bool opened = listed && !toolbar_list.fail();
  if (opened) {
    RunToolbarPass(toolbar_list);
  }
  if (!opened || toolbar_list.bad()) {
    // Not listed, or a read error part way: the list was not read whole.
    if (listed) {
      AddFailureReason(toolbar_list.reason());
    }
    WriteRunRecord(true);
    InstallState.MessageText = FailedFilesText();
    InstallState.MessageText.append(InstallState.FailedFileCount > 0 ? "\n" : "")
        .append(InstallState.PromptList.At(kPromptListingFailed));
    return false;
  }
  CreateMissingToolbars();
  WriteRunRecord(true);
  if (InstallState.FailedFileCount > 0) {
    InstallState.MessageText = FailedFilesText();
    return false;
  }
  return true;
}

bool DescribesAPackage() {
  if (InstallState.ItemCount < 1 || InstallState.ItemList.At(1).empty()) {
    return false;
  }
  for (std::int32_t i = 1; i <= InstallState.ItemCount; ++i) {
    const std::string_view item = InstallState.ItemList.At(i);
    if (item.find_first_of(std::string_view(",\0", 2)) != std::string_view::npos ||
        HoldsCarriageReturn(item)) {
      return false;
    }
  }
  return true;
}

namespace {

// The registry lines the install wrote, or would write.
std::vector<RegistryLineChange> RegistryLinesWritten() {
  std::vector<RegistryLineChange> lines;
  for (const RecordedLine& line : InstallState.RunRecord.lines) {
    lines.push_back(
        line.before
            ? RegistryLineChange{RegistryLineChange::Kind::kReplace, line.written, *line.before}
            : RegistryLineChange{RegistryLineChange::Kind::kAdd, line.written, ""});
  }
  return lines;
}

// The install: from the welcome message to the closing message.
int RunInstall() {
  if (!LoadPrompts()) {
    return ReportPromptsError();
  }
  ShowWelcome();
  if (InstallState.DescriptionStream.fail()) {
    if (!InstallState.DescriptionStream.missing()) {
      return ReportUnreadableDescription();
    }
    AddFailureReason(InstallState.DescriptionStream.reason());
    return ReportMissingDescription();
  }
  LoadInstallationDescription();
  if (InstallState.DescriptionStream.bad()) {
    return ReportUnreadableDescription();
  }
  // Without a package to install there is nothing to do, and the registry must
  // not be touched.
  if (!DescribesAPackage()) {
    return ReportMissingDescription();
  }
  if (!DoLocked(InstallPackage, kOutOfMemoryText)) {
    return ShowErrorMessage();
  }
  ShowClosingMessage();
  EmptyLists();
  return kExitComplete;
}

int Run(const char* command_line) {
  const RunOptions options = ParseCommandLine(command_line == nullptr ? "" : command_line);
  // A preview shows one message, its report, at the end.
  InstallState.QuietRun = options.quiet || options.whatif ? 1 : 0;
  ChooseLog(options.log_path);
  for (const std::string& word : options.ignored) {
    Note("ignored: " + word + " is no switch of the installer (see /help)");
  }
  if (options.help) {
    // Asked for, the help always shows: quiet, on standard output.
    if (options.quiet) {
      Report(HelpText(), "FenroInstaller");
    } else {
      Tell(HelpText(), "FenroInstaller");
    }
    return kExitComplete;
  }
  if (options.status) {
    RunReport report;
    const int status = RunStatus(options, report);
    if (!options.report_path.empty()) {
      WriteRunReport(options.report_path, report);
    }
    return status;
  }
  if (options.whatif) {
    DescribeChangesOnly();
  }
  RemovalTally removal;
  const int status = options.uninstall ? RunUninstall(options, removal) : RunInstall();
  if (!options.whatif && options.report_path.empty()) {
    return status;  // nothing reports the run: its plan is not copied
  }
  RunReport report = ReportOfRun(options.uninstall ? RunKind::kRemoval : RunKind::kInstall,
                                 options.whatif, status);
  report.registry = options.uninstall ? removal.taken_back : RegistryLinesWritten();
  report.changes = ChangesOfRun(options.uninstall ? "removal" : "install");
  if (options.whatif) {
    ReportPreview(report, options.quiet);
  }
  if (!options.report_path.empty()) {
    WriteRunReport(options.report_path, report);
  }
  return status;
}

}  // namespace

extern "C" int FENRO_ENTRY_CALL WinMain(InstanceHandle /*instance*/,
                                        InstanceHandle /*previous_instance*/, char* command_line,
                                        int /*show_state*/) {
  LoadLibrariesFromSystemOnly();
  // The last resort: whatever escapes the run ends it with a message, never
  // with an abort.
  try {
    return Run(command_line);
  } catch (const std::bad_alloc&) {
    return ReportLastResort(kOutOfMemoryText);
  } catch (...) {
    return ReportLastResort(kUnexpectedErrorText);
  }
}
