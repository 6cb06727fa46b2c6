#include "app/status_run.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/installation_description.h"
#include "app/installer_run.h"
#include "app/record_file.h"
#include "app/run_report.h"
#include "app/run_support.h"
#include "app/uninstall_run.h"
#include "platform/described_changes.h"
#include "platform/platform.h"
#include "registry/command_registry.h"
#include "state/install_state.h"
#include "state/text_lines.h"
#include "toolbar/toolbar_format.h"

namespace {

const char kCaption[] = "Status";
const char kNoPackageText[] =
    "No package to check.\nGive its name as /status=<package>, or keep the installation "
    "description.";

// What the check found: how many of the package's lines and buttons are
// there, how many are not, and a line for each of those.
struct Findings {
  int present = 0;
  int absent = 0;
  std::string lines;
  std::vector<ReportedChange> changes;  // what the runs previewed would change
  std::vector<FailedFile> failures;     // and the files they would fail on

  void Absent(const std::string& what) {
    ++absent;
    lines.append("\n").append(what);
  }
};

// The package the description names, and its items; empty when it names none.
std::vector<std::string> DescribedItems() {
  if (InstallState.DescriptionStream.fail()) {
    return {};
  }
  LoadInstallationDescription();
  std::vector<std::string> items;
  for (std::int32_t i = 1; i <= InstallState.ItemCount; ++i) {
    if (!InstallState.ItemList.At(i).empty()) {
      items.emplace_back(InstallState.ItemList.At(i));
    }
  }
  return items;
}

// The items whose lines an install of `package` writes, as far as the record
// and the description tell, each once, in the order met.
std::vector<std::string> ItemsOf(const std::string& package, const InstallRecord& record,
                                 const std::vector<std::string>& described) {
  std::vector<std::string> items;
  const auto add = [&items](const std::string& item) {
    if (std::find(items.begin(), items.end(), item) == items.end()) {
      items.push_back(item);
    }
  };
  for (const RecordedLine& line : record.lines) {
    add(line.name);
  }
  if (!described.empty() && SameFileName(described.front(), package)) {
    std::for_each(described.begin(), described.end(), add);
  }
  return items;
}

// Checks every item's line in the registry, in one pass over it; with no item
// to check, counts the lines of the install's form instead. False when the
// registry cannot be read.
bool CheckLines(const std::string& package, const std::vector<std::string>& items,
                Findings& found) {
  PackageLines lines;
  if (FindPackageLines(package, items, lines) == RegistryRead::kUnreadable) {
    return false;
  }
  if (items.empty()) {
    found.present += lines.as_written;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemLines& seen = lines.of_items[i];
    if (seen.as_written) {
      ++found.present;
    } else {
      found.Absent(std::string(seen.named ? "changed" : "missing") + ": zrCommands, the line " +
                   items[i]);
    }
  }
  return true;
}

// Checks that every toolbar the record names holds the package's button.
// False when one cannot be read (named).
bool CheckToolbars(const std::string& package, const InstallRecord& record, Findings& found) {
  std::vector<std::string> paths;
  for (const RecordedToolbar& toolbar : record.toolbars) {
    if (std::find(paths.begin(), paths.end(), toolbar.path) == paths.end()) {
      paths.push_back(toolbar.path);
    }
  }
  for (const std::string& path : paths) {
    WholeFile text;
    std::string why;
    const ReadResult read = text.Read(path, nullptr, &why);
    if (read == ReadResult::kFailed) {
      AddFailedRead(path, why);
      return false;
    }
    if (read == ReadResult::kRead && HoldsButtonOf(text.bytes(), package)) {
      ++found.present;
    } else {
      found.Absent((read == ReadResult::kRead ? "changed: " : "missing: ") + path +
                   (read == ReadResult::kRead ? ", no button of the package" : ""));
    }
  }
  return true;
}

int ReportError(const std::string& text) {
  TellFailure(text, "Error", InstallState.FailureReasons);
  return kExitError;
}

// Whether `path` (as the run gives it) is of the package's part of the host:
// the registry, or a file in supp (the toolbar list, the installer and the
// record are the run's own files).
bool InPackagePart(const std::string& path) {
  return path == kRegistryPath || path.starts_with(std::string(kToolbarFolder) + "\\");
}

// Whether a step of the plan changes the package's part of the host, named as
// given or as a link leads there.
bool ChangesPackagePart(const PlannedChange& step) {
  return InPackagePart(step.path) || InPackagePart(step.given);
}

// What the install of the package the description names would change of the
// package's part of the host, and the files there it would fail on, found by
// previewing its file work: the same run, its changes described instead of
// made. Empty when it would change nothing there. The described changes are
// forgotten after it.
PreviewedRun ChangesTheInstallWouldMake() {
  DescribeChangesOnly();
  InstallState.PackageName = InstallState.ItemList.At(1);
  (void)InstallPackage();  // what fails to change is named in FailedFileDetails
  PreviewedRun install{"install", {}, {}};
  for (const PlannedChange& step : PlannedSteps()) {
    if (ChangesPackagePart(step)) {
      install.changes.push_back({install.by, step});
    }
  }
  for (const FailedFile& failed : InstallState.FailedFileDetails) {
    if (!failed.stopped && InPackagePart(failed.path)) {
      install.failures.push_back(failed);
    }
  }
  StopDescribing();
  return install;
}

// Adds what `run` would change to what the status found: a line each, and
// the changes and failures for the report.
void AddPreviewed(const PreviewedRun& run, Findings& found) {
  for (const std::string& line : run.Lines()) {
    found.lines.append("\n").append(line);
  }
  found.changes.insert(found.changes.end(), run.changes.begin(), run.changes.end());
  found.failures.insert(found.failures.end(), run.failures.begin(), run.failures.end());
}

}  // namespace

namespace {

PackageStatus Unknown(const std::string& error) {
  PackageStatus unknown;
  unknown.status = kExitError;
  unknown.error = error;
  return unknown;
}

PackageStatus Refused(const std::string& error) {
  InstallState.RunRefused = 1;
  return Unknown(error);
}

}  // namespace

PackageStatus CheckPackageStatus(const RunOptions& options) {
  if (!HoldsHostFiles()) {
    return Refused(kNoHostText);
  }
  const std::vector<std::string> described = DescribedItems();
  std::string package = options.status_package;
  if (package.empty() && !described.empty()) {
    package = described.front();
  }
  if (package.empty()) {
    return Refused(kNoPackageText);
  }
  InstallRecord record;
  std::string why;
  switch (ReadInstallRecord(package, record, &why)) {
    case RecordRead::kRead:
      package = record.package;  // as its folder names it
      break;
    case RecordRead::kMissing:
      record = InstallRecord();
      break;
    case RecordRead::kDamaged:
      AddFailureReason(why);
      return Refused("The installation record " + RecordPathOf(package) +
                     " is damaged. Nothing was changed.");
    case RecordRead::kUnreadable:
      AddFailureReason(why);
      return Unknown(StopReadingFile(RecordPathOf(package), why));
  }
  Findings found;
  if (!CheckLines(package, ItemsOf(package, record, described), found)) {
    return Unknown(StopReadingFile(kRegistryPath));
  }
  if (!CheckToolbars(package, record, found)) {
    return Unknown(FailedFilesText());
  }
  // With the package's description there, installed means that its install
  // would change nothing of its part of the host; else the record decides.
  bool changes_due = found.absent > 0;
  if (!described.empty() && SameFileName(described.front(), package) && LoadPrompts() &&
      DescribesAPackage()) {
    const PreviewedRun install = ChangesTheInstallWouldMake();
    changes_due = !install.Empty();
    if (found.absent == 0) {
      AddPreviewed(install, found);
    }
  }
  // Changes a stopped run left unfinished leave the host between two states.
  const bool stopped = LookAtPath(kJournalPath).kind != PathKind::kMissing;
  if (stopped) {
    found.lines.append("\nthe changes of a stopped run are not finished: ").append(kJournalPath);
  }
  // Not installed means that the removal would change nothing either: a
  // button left after the record and the lines went by hand is the package's.
  bool removal_due = false;
  if (!stopped && found.present == 0) {
    const PreviewedRun removal = ChangesTheRemovalWouldMake(package);
    removal_due = !removal.Empty();
    AddPreviewed(removal, found);
  }
  const int status = stopped || removal_due ? kExitPartlyInstalled
                     : found.present == 0   ? kExitNotInstalled
                     : !changes_due         ? kExitComplete
                                            : kExitPartlyInstalled;
  if (status == kExitComplete) {
    found.lines.clear();  // what the record names beyond the install's work is no matter
  }
  PackageStatus checked;
  checked.status = status;
  checked.package = package;
  checked.word = status == kExitComplete       ? "installed"
                 : status == kExitNotInstalled ? "not installed"
                                               : "partly installed";
  checked.verdict = package + ": " + checked.word + found.lines;
  checked.changes = std::move(found.changes);
  checked.failures = std::move(found.failures);
  return checked;
}

int RunStatus(const RunOptions& options, RunReport& report) {
  const PackageStatus found = CheckPackageStatus(options);
  const int status = found.error.empty() ? found.status : FailureStatus();
  report = ReportOfRun(RunKind::kStatus, true, status);
  report.message = found.error;
  if (!found.package.empty()) {
    report.package = found.package;
  }
  if (!found.error.empty()) {
    return ReportError(found.error);
  }
  // A verdict is a status done; its changes and failures are those it names.
  report.cause = "done";
  report.verdict = found.word;
  report.changes = found.changes;
  report.failures = found.failures;
  Report(found.verdict, kCaption);
  if (InstallState.QuietRun == 0) {
    ShowBox(found.verdict, kCaption);  // attended: the verdict in a box too
  }
  return found.status;
}
