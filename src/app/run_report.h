// What a run did, or would do, as data: its kind, its package, how it ended
// and why, the registry lines it changed, every change of its plan and the
// files it could not change or read. The preview's text is printed from it
// (app/preview_report.h), and the /report switch writes it as JSON for a
// deployment engine (docs/report.md, its schema docs/report.schema.json).
#ifndef FENRO_APP_RUN_REPORT_H_
#define FENRO_APP_RUN_REPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/run_plan.h"
#include "state/install_state.h"

// The version of the report's form; a change of its form a reader must know
// of gives a new one.
inline constexpr int kReportVersion = 1;

enum class RunKind { kInstall, kRemoval, kStatus };

// One line of zrCommands a run adds, replaces, removes or puts back.
struct RegistryLineChange {
  enum class Kind { kAdd, kReplace, kRemove, kPutBack };
  Kind kind = Kind::kAdd;
  std::string line;         // the line written (add, replace, put back) or taken away (remove)
  std::string in_place_of;  // replace, put back: the line it takes the place of
};

// A change of the plan and the run whose change it is: "install", "removal",
// or "stopped run" (a run that was stopped, whose journal this run finishes).
struct ReportedChange {
  std::string by;
  PlannedChange step;
};

inline constexpr char kByStoppedRun[] = "stopped run";

// What a run previewed within another (the install or the removal a status
// asks about) would change, and the files it would fail on.
struct PreviewedRun {
  std::string by;  // "install" or "removal"
  std::vector<ReportedChange> changes;
  std::vector<FailedFile> failures;

  bool Empty() const { return changes.empty() && failures.empty(); }
  // One line each: "the install would append to supp\Drawing.t", "the removal
  // would fail: Error writing File zrCommands".
  std::vector<std::string> Lines() const;
};

struct RunReport {
  RunKind kind = RunKind::kInstall;
  bool preview = false;  // nothing was changed (/whatif, and every status)
  std::string package;   // empty: none known
  int status = 0;
  std::string cause;    // "done", "failed", "busy" or "refused"
  std::string verdict;  // a status's: "installed", "not installed", "partly installed"
  std::vector<RegistryLineChange> registry;
  std::vector<ReportedChange> changes;
  std::vector<FailedFile> failures;
  std::vector<std::string> reasons;  // the system's reasons for what failed, in the order met
  std::string message;               // the run's error message; empty when it ended without one
};

// The registry line's change as a preview lists it: "zrCommands: add the line
// ...", "replace the line ... with ...", "remove the line ...", "put back the
// line ... in place of ...".
std::string RegistryChangeText(const RegistryLineChange& change);

// The report of the run that ended with `status`, from the run's state: the
// cause of its end, its failures and message; the caller adds what only it
// knows (its registry lines, its changes, a status's verdict).
RunReport ReportOfRun(RunKind kind, bool preview, int status);

// The changes of the run's plan as the run made them, or, when its changes
// were described only, as it would make them; a stopped run's first.
std::vector<ReportedChange> ChangesOfRun(const std::string& by);

// The report as JSON (one object, keys in a fixed order), text as UTF-8.
std::string ReportJson(const RunReport& report);

// Writes the report to `path` (the /report switch), whole, under the rules
// of the log: never one of the run's files, never through a link. A report
// that cannot be written is said on standard error and in the log; the run's
// status stays as it is.
void WriteRunReport(const std::string& path, const RunReport& report);

#endif  // FENRO_APP_RUN_REPORT_H_
