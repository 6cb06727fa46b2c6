#include "app/uninstall_run.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/installation_description.h"
#include "app/record_file.h"
#include "app/run_support.h"
#include "platform/described_changes.h"
#include "platform/platform.h"
#include "registry/command_registry.h"
#include "state/install_state.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_format.h"

namespace {

// Every text the uninstall shows, in one place.
const char kCaption[] = "Remove package";
const char kErrorCaption[] = "Error";
const char kNoPackageText[] =
    "No package to remove.\nGive its name as /uninstall=<package>, or keep the installation "
    "description.";
const char kNotInstalledText[] = " is not installed. Nothing was changed.";
const char kRemovedText[] = " was removed.";
const char kDamagedText[] = " is damaged. Nothing was changed.";
const char kNoRecordText[] =
    "It had no installation record: command lines the installation replaced could not be "
    "restored.";
const char kKeptText[] = "Kept as others changed it after the installation:";
const char kTryAgainText[] =
    "The rest was removed. Run the removal again once these files can be changed.";
const char kOutOfMemoryText[] = "Not enough memory to complete the removal.";

std::string Quoted(const std::string& package) {
  return "The package \"" + package + "\"";
}

int ReportError(const std::string& text) {
  TellFailure(text, kErrorCaption, InstallState.FailureReasons);
  return FailureStatus();
}

// The package to remove: the one named on the command line, else the one the
// installation description names (line 20); empty when there is none.
std::string PackageToRemove(const RunOptions& options) {
  if (!options.uninstall_package.empty()) {
    return options.uninstall_package;
  }
  if (InstallState.DescriptionStream.fail()) {
    return "";
  }
  LoadInstallationDescription();
  const bool read = !InstallState.DescriptionStream.bad() && InstallState.ItemCount >= 1;
  return read ? std::string(InstallState.ItemList.At(1)) : "";
}

void Tally(const RecordedLine& line, LineTakeBack outcome, RemovalTally& tally) {
  switch (outcome) {
    case LineTakeBack::kRemoved:
      ++tally.removed_lines;
      tally.taken_back.push_back({RegistryLineChange::Kind::kRemove, line.written, ""});
      break;
    case LineTakeBack::kRestored:
      ++tally.restored_lines;
      tally.taken_back.push_back(
          {RegistryLineChange::Kind::kPutBack, line.before.value_or(""), line.written});
      break;
    case LineTakeBack::kKept:
      tally.kept.push_back("zrCommands: the line " + line.name + ", changed since");
      break;
    case LineTakeBack::kAbsent:
    case LineTakeBack::kPassedOn:
      break;
  }
}

// Adds what the removal of recognised toolbar changes did to the tally.
void AddRecognised(const RecognisedRemoval& removed, RemovalTally& tally) {
  tally.removed_buttons += removed.buttons_cut;
  tally.removed_toolbars += removed.toolbars_removed;
}

// Takes back the registry lines of the record, `lines` (none without one), but
// for those `held_below` another package's line, and removes the other lines
// recognised as the package's: those of an install that kept no record, and
// those an item given twice wrote. Taken back again while another program
// changes the registry meanwhile. False when the registry could not be read
// or written: it is as it was.
bool TakeBackRegistry(const std::vector<RecordedLine>& lines,
                      const std::unordered_set<std::string>& held_below, bool created_by_install,
                      RemovalTally& tally, std::vector<LineTakeBack>& outcomes) {
  for (int attempt = 1; attempt <= kAttemptsWhileChanged; ++attempt) {
    const RegistryTakeBack taken =
        TakeBackCommandRegistry(lines, held_below, InstallState.PackageName, created_by_install);
    if (taken.read == RegistryRead::kUnreadable) {
      AddFailedRead(kRegistryPath);
      return false;
    }
    if (taken.written == RegistryWrite::kDone) {
      tally.removed_lines += static_cast<std::int32_t>(taken.removed.size());
      for (const std::string& line : taken.removed) {
        tally.taken_back.push_back({RegistryLineChange::Kind::kRemove, line, ""});
      }
      for (std::size_t i = 0; i < taken.outcomes.size(); ++i) {
        Tally(lines[i], taken.outcomes[i], tally);
      }
      outcomes = taken.outcomes;
      return true;
    }
    if (taken.written == RegistryWrite::kFailed) {
      break;
    }
  }
  AddFailedWrite(kRegistryPath);
  return false;
}

// The recorded lines whose earlier texts other records take over: of each
// name, the line left to another package's comes first, as the one given on.
std::vector<RecordedLine> LinesToPassOn(const std::vector<RecordedLine>& lines,
                                        const std::vector<LineTakeBack>& outcomes) {
  const auto passed_on = [&outcomes](std::size_t i) {
    return i < outcomes.size() && outcomes[i] == LineTakeBack::kPassedOn;
  };
  std::vector<RecordedLine> given_on;
  given_on.reserve(lines.size());
  for (const bool first : {true, false}) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (passed_on(i) == first) {
        given_on.push_back(lines[i]);
      }
    }
  }
  return given_on;
}

// The package's lines other records hold as their earlier texts, when the
// package is removed without a record: gone, with no earlier text known, so
// that removing those packages never brings back a line of a package gone.
std::vector<RecordedLine> LinesGoneWithoutRecord(const std::vector<InstallRecord>& others,
                                                 const std::string& package) {
  std::vector<RecordedLine> gone;
  for (const InstallRecord& other : others) {
    for (const RecordedLine& line : other.lines) {
      if (line.before && IsPackageRegistryLine(*line.before, line.name, package)) {
        gone.push_back({line.name, *line.before, std::nullopt});
      }
    }
  }
  return gone;
}

// Takes back the toolbar changes of the record, the last made first, so that
// each block is cut where it ended the file; those that fail stay in
// `remaining`. Returns the toolbars the package made that stay, holding what
// others added to them.
std::vector<std::string> TakeBackToolbars(const InstallRecord& record, InstallRecord& remaining,
                                          RemovalTally& tally) {
  std::vector<std::string> made_and_kept;
  std::vector<std::string> kept;  // named in the record's order, not the order taken back
  const std::vector<std::string>& taken_over = record.toolbars_taken_over;
  for (auto change = record.toolbars.rbegin(); change != record.toolbars.rend(); ++change) {
    const RecordedToolbar& toolbar = *change;
    const bool made = toolbar.created || std::find(taken_over.begin(), taken_over.end(),
                                                   toolbar.path) != taken_over.end();
    const ToolbarTakeBack outcome = TakeBackToolbar(toolbar, made);
    if (made && outcome == ToolbarTakeBack::kCutAround) {
      made_and_kept.push_back(toolbar.path);
    }
    switch (outcome) {
      case ToolbarTakeBack::kRemoved:
        ++tally.removed_toolbars;
        break;
      case ToolbarTakeBack::kCut:
        ++tally.removed_buttons;
        break;
      case ToolbarTakeBack::kCutAround:
        ++tally.removed_buttons;
        kept.push_back(toolbar.path + ": what was added to it since");
        break;
      case ToolbarTakeBack::kKept:
        kept.push_back(toolbar.path + ": changed since");
        break;
      case ToolbarTakeBack::kAbsent:
        break;
      case ToolbarTakeBack::kFailed:
        remaining.toolbars.insert(remaining.toolbars.begin(), toolbar);
        break;
    }
  }
  tally.kept.insert(tally.kept.end(), kept.rbegin(), kept.rend());
  return made_and_kept;
}

// Takes back everything the record holds. When all is taken back or kept,
// the record goes; otherwise it keeps what is left, for another run. Records
// of other packages (`others`) that hold a line of this one as their earlier
// text get this record's earlier text once the registry is taken back.
void TakeBackRecord(const InstallRecord& record, std::vector<InstallRecord>& others,
                    RemovalTally& tally) {
  InstallRecord remaining;
  remaining.package = record.package;
  remaining.folders = record.folders;
  std::vector<LineTakeBack> outcomes;
  const bool registry_done = TakeBackRegistry(record.lines, NamesHeldBelow(others, record.lines),
                                              record.registry_created, tally, outcomes);
  const bool root_made = std::find(record.folders.begin(), record.folders.end(),
                                   RunState::PackageRootFolder) != record.folders.end();
  // The toolbars the package made that keep others' buttons are theirs now.
  const std::vector<std::string> made_and_kept = TakeBackToolbars(record, remaining, tally);
  std::vector<RecordedLine> gone;
  if (registry_done) {
    // Lines of the package its record does not know of (a record deleted and
    // written anew) go with no earlier text.
    gone = LinesToPassOn(record.lines, outcomes);
    const std::vector<RecordedLine> unknown = LinesGoneWithoutRecord(others, record.package);
    gone.insert(gone.end(), unknown.begin(), unknown.end());
  }
  if (!PassOnToOthers(others, gone, registry_done && root_made, made_and_kept) || !registry_done) {
    remaining.lines = record.lines;
    remaining.registry_created = record.registry_created && !registry_done;
  }
  AddRecognised(RemoveRecognisedToolbars(record.package, record.toolbars, WholeToolbars::kKept),
                tally);
  std::string why;
  if (!MakeCutsDurable(&why)) {
    // The record stays as it was: it must not lose what a crash may yet undo.
    AddFailedWrite(RecordPathOf(record.package), why);
    return;
  }
  if (!remaining.HoldsNoChange()) {
    SaveInstallRecord(remaining);  // when even that fails, the old one stays
  } else if (!RemoveInstallRecord(record, &why)) {
    AddFailedWrite(RecordPathOf(record.package), why);
  }
}

std::string ClosingText(bool had_record, const RemovalTally& tally) {
  std::string text = Quoted(InstallState.PackageName) + kRemovedText;
  text.append("\nCommand lines removed: ").append(std::to_string(tally.removed_lines));
  text.append(", restored: ").append(std::to_string(tally.restored_lines)).append(".");
  text.append("\nButtons removed: ").append(std::to_string(tally.removed_buttons));
  text.append(", toolbars removed: ").append(std::to_string(tally.removed_toolbars));
  text.append(".");
  if (!tally.kept.empty()) {
    text.append("\n").append(kKeptText);
    for (const std::string& kept : tally.kept) {
      text.append("\n").append(kept);
    }
  }
  if (!had_record) {
    text.append("\n").append(kNoRecordText);
  }
  return text;
}

// Removes the scratch files a run stopped part way left of the files the
// uninstall handles: the registry's, the record's and the toolbars'. Under the
// lock no run is writing them.
void RemoveStaleScratchFiles(const std::string& package) {
  const std::string suffix = kScratchSuffix;
  std::vector<std::string> stale = {kRegistryPath + suffix, RecordPathOf(package) + suffix};
  std::vector<FolderEntry> entries;
  if (LookAtPath(kToolbarFolder).target_kind == PathKind::kFolder &&
      ListFolder(kToolbarFolder, entries, HiddenEntries::kListed)) {
    for (const FolderEntry& entry : entries) {
      const std::string_view name = entry.name;
      if (!entry.is_folder && entry.named && name.ends_with(suffix) &&
          HasToolbarExtension(name.substr(0, name.size() - suffix.size()))) {
        stale.push_back(std::string(kToolbarFolder) + "\\" + entry.name);
      }
    }
  }
  // They are nobody's content: a run that plans its changes removes them at
  // once, before its replacements stage theirs under the same names.
  std::optional<RealChanges> real;
  if (ChangesStaged()) {
    real.emplace();
  }
  for (const std::string& path : stale) {
    if (LookAtPath(path).kind == PathKind::kRegular) {
      // One that stays is removed again by the replacement that needs its name.
      (void)RemoveFile(path);
    }
  }
}

// Removes the package's record folder, and then Fenro, where an uninstall
// stopped after it removed the record left them empty (also when it stopped
// between the two: the package's folder gone, Fenro empty). True when it
// removed the package's folder and Fenro stays: then the records left in
// Fenro take it over, as from a package that made it.
bool RemoveEmptyRecordFolders(const std::string& package) {
  const std::string folder = RecordFolderOf(package);
  const bool there = LookAtPath(folder).kind != PathKind::kMissing;
  if (!there || RemoveFolderLeftEmpty(folder)) {
    return !RemoveFolderLeftEmpty(RunState::PackageRootFolder) && there;
  }
  return false;
}

// The uninstall's file work, done under the lock and without a message in
// between. Sets MessageText to the closing message, or to the error message
// when it returns false.
bool Uninstall(RemovalTally& tally) {
  const std::string& package = InstallState.PackageName;
  std::string why;
  const RecordRead read = ReadInstallRecord(package, InstallState.Record, &why);
  if (read == RecordRead::kDamaged || read == RecordRead::kUnreadable) {
    InstallState.RunRefused = read == RecordRead::kDamaged ? 1 : 0;
    AddFailureReason(why);
    InstallState.MessageText =
        read == RecordRead::kDamaged
            ? "The installation record " + RecordPathOf(package) + kDamagedText
            : StopReadingFile(RecordPathOf(package), why);
    return false;
  }
  const bool had_record = read == RecordRead::kRead;
  // The removal in any order rests on every other record: one that cannot be
  // read stops it before anything changes.
  std::vector<InstallRecord> others;
  std::string failed;
  const RecordRead others_read =
      ReadOtherRecords(had_record ? InstallState.Record.package : package, others, failed, &why);
  if (others_read != RecordRead::kRead) {
    InstallState.RunRefused = others_read == RecordRead::kDamaged ? 1 : 0;
    AddFailureReason(why);
    InstallState.MessageText = others_read == RecordRead::kDamaged
                                   ? "The installation record " + failed + kDamagedText
                                   : StopReadingFile(failed, why);
    return false;
  }
  RemoveStaleScratchFiles(had_record ? InstallState.Record.package : package);
  if (had_record) {
    InstallState.PackageName = InstallState.Record.package;  // as its folder names it
    TakeBackRecord(InstallState.Record, others, tally);
  } else {
    std::vector<LineTakeBack> outcomes;
    const bool registry_done = TakeBackRegistry({}, {}, false, tally, outcomes);
    AddRecognised(RemoveRecognisedToolbars(package, {}, WholeToolbars::kRemoved), tally);
    if (!MakeCutsDurable(&why)) {
      AddFailureReason(why);  // the cuts are made; only their durability is in doubt
    }
    const bool root_left = RemoveEmptyRecordFolders(package);
    (void)PassOnToOthers(
        others,
        registry_done ? LinesGoneWithoutRecord(others, package) : std::vector<RecordedLine>(),
        root_left, {});  // what fails is named in FailedFiles
  }
  if (InstallState.FailedFileCount > 0) {
    InstallState.MessageText = FailedFilesText() + "\n" + kTryAgainText;
    return false;
  }
  InstallState.MessageText = !had_record && !tally.RemovedAnything()
                                 ? Quoted(package) + kNotInstalledText
                                 : ClosingText(had_record, tally);
  return true;
}

}  // namespace

PreviewedRun ChangesTheRemovalWouldMake(const std::string& package) {
  DescribeChangesOnly();
  InstallState.PackageName = package;
  const std::size_t failed_before = InstallState.FailedFileDetails.size();
  RemovalTally tally;
  (void)Uninstall(tally);  // what fails to change is named in FailedFileDetails
  PreviewedRun removal{"removal", {}, {}};
  for (const PlannedChange& step : PlannedSteps()) {
    removal.changes.push_back({removal.by, step});
  }
  const std::vector<FailedFile>& failed = InstallState.FailedFileDetails;
  std::copy_if(failed.begin() + static_cast<std::ptrdiff_t>(failed_before), failed.end(),
               std::back_inserter(removal.failures),
               [](const FailedFile& file) { return !file.stopped; });
  StopDescribing();
  return removal;
}

bool RemovePackage(RemovalTally& tally) {
  return DoLocked([&tally] { return Uninstall(tally); }, kOutOfMemoryText, kTryAgainText);
}

int RunUninstall(const RunOptions& options, RemovalTally& tally) {
  if (!HoldsHostFiles()) {
    InstallState.RunRefused = 1;
    return ReportError(kNoHostText);
  }
  InstallState.PackageName = PackageToRemove(options);
  if (InstallState.PackageName.empty()) {
    InstallState.RunRefused = 1;
    return ReportError(kNoPackageText);
  }
  if (!RemovePackage(tally)) {
    return ReportError(InstallState.MessageText);
  }
  Tell(InstallState.MessageText, kCaption);
  return kExitComplete;
}
