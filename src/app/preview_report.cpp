/*
 * Builds the text of a preview from a RunReport and sends it out. The text opens with a heading
 * and a two-line summary counting registry line changes by kind and the run's own file changes by
 * change name. It then lists each registry change, one line counting the changes that finish a
 * stopped run, and each of the run's own steps. It ends with the failures met amid the work, or
 * else the stop message, and the exit status. The text always goes to Report, and goes to a
 * message box only when not quiet.
 */
#include "app/preview_report.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/run_support.h"
#include "state/install_state.h"
#include "state/run_files.h"

namespace {

const char kCaption[] = "What if";
const char kHeading[] = "What the run would do (nothing was changed):";

// Changes left by a stopped run are kept apart: they get one count line and are left out of the
// per-name counts and the step lines.
bool ByStoppedRun(const ReportedChange& change) {
  return change.by == kByStoppedRun;
}

std::string CountOf(const std::vector<RegistryLineChange>& lines, RegistryLineChange::Kind kind) {
  return std::to_string(std::count_if(lines.begin(), lines.end(),
                                      [kind](const auto& line) { return line.kind == kind; }));
}

// How many of the run's own changes `name` them (ChangeName).
std::string CountOf(const std::vector<ReportedChange>& changes, std::string_view name) {
  // For example, three "create" changes, one of them by the stopped run, give "2".
  return std::to_string(std::count_if(changes.begin(), changes.end(), [name](const auto& change) {
    return !ByStoppedRun(change) && ChangeName(change.step) == name;
  }));
}

// The changes by kind, in two lines: what the lines after them list one by one.
std::string Summary(const RunReport& report) {
  using Kind = RegistryLineChange::Kind;
  const std::vector<RegistryLineChange>& lines = report.registry;
  const std::vector<ReportedChange>& files = report.changes;
  return "zrCommands: " + CountOf(lines, Kind::kAdd) + " lines added, " +
         CountOf(lines, Kind::kReplace) + " replaced, " + CountOf(lines, Kind::kRemove) +
         " removed, " + CountOf(lines, Kind::kPutBack) +
         " put back.\nFiles: " + CountOf(files, "create") + " created, " +
         CountOf(files, "append") + " appended to, " + CountOf(files, "cut") + " cut, " +
         CountOf(files, "replace") + " replaced, " + CountOf(files, "remove") + " removed.";
}

}  // namespace

void ReportPreview(const RunReport& report, bool quiet) {
  std::string text = kHeading;
  text.append("\n").append(Summary(report));
  for (const RegistryLineChange& line : report.registry) {
    text.append("\n").append(RegistryChangeText(line));
  }
  // The stopped run's changes are counted once here; the loop below skips them.
  const auto stopped = static_cast<std::size_t>(
      std::count_if(report.changes.begin(), report.changes.end(), ByStoppedRun));
  if (stopped > 0) {
    text.append("\nfinish the changes of a run that was stopped (")
        .append(std::to_string(stopped))
        .append(" in ")
        .append(kJournalPath)
        .append(")");
  }
  for (const ReportedChange& change : report.changes) {
    if (!ByStoppedRun(change)) {
      text.append("\n").append(StepText(change.step));
    }
  }
  // The files the run met amid its work; a file it stopped on, its message names.
  bool failed_amid = false;
  for (const FailedFile& failed : report.failures) {
    if (!failed.stopped) {
      failed_amid = true;
      text.append("\nfails: ")
          .append(failed.read ? ErrorReadingFile(failed.path) : ErrorWritingFile(failed.path));
    }
  }
  // A file the run stopped on is left to its message. That message line is added only for a run
  // that did not complete, has a message, and listed no failure met amid its work.
  if (report.status != kExitComplete && !failed_amid && !report.message.empty()) {
    text.append("\nstops: ").append(report.message);
  }
  text.append("\nExit status: ").append(std::to_string(report.status));
  Report(text, kCaption);
  if (!quiet) {
    ShowBox(text, kCaption);
  }
}
