// A run's plan: every change the run makes to the host's files, worked out
// before the first of them is made. The run writes it ahead as its journal
// (temp\Fenro_Journal.txt), carries it out step by step, and removes the
// journal; a run that finds a journal finishes it first. So a kill or a power
// loss at any moment ends, after the next run, as if the run had completed.
//
// Each step says what the run found at its path, so that carrying it out can
// tell a step not made yet (the path still as found), one made already (as
// the step leaves it), and one whose file somebody changed since.
#ifndef FENRO_PLATFORM_RUN_PLAN_H_
#define FENRO_PLATFORM_RUN_PLAN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

enum class PlannedAction {
  kReplace,       // the staged scratch file beside `path` takes its place
  kAppend,        // `bytes` are added at the end of the file
  kCut,           // the file is cut back to its first `kept` bytes
  kCreate,        // a new file holding `bytes`, where no name stands
  kRemove,        // the file goes
  kMakeFolder,    // a new folder
  kRemoveFolder,  // the folder goes, when it is empty
};

struct PlannedChange {
  PlannedAction action = PlannedAction::kReplace;
  std::string path;        // where the change lands, relative to the host folder
  FileStamp before;        // the file the run found there; all zeros: none
  std::string bytes;       // what an append adds, or a new file holds
  std::uint64_t kept = 0;  // what a cut keeps
  FileStamp staged;        // a replacement's scratch file, written and made
                           // durable before the journal: its device, number, size
  std::string given;       // the path as the run named it, where a link there led
                           // to `path` (not kept in the journal)
  bool operator==(const PlannedChange&) const = default;
};

using RunPlan = std::vector<PlannedChange>;

// The journal's bytes: a header line, one line per step, and a last line "end",
// handed to `write` a line at a time.
void WriteJournalLines(const RunPlan& plan, const std::function<void(std::string_view)>& write);

// The plan a journal's bytes hold; false when they are not a whole journal.
bool ParseJournal(std::string_view text, RunPlan& plan);

// What the step does to its file, as a report names it: "create", "replace",
// "append", "cut", "remove", "make folder" or "remove folder". A replacement
// where no file was is a "create".
std::string_view ChangeName(const PlannedChange& step);

// The step as a preview lists it: "append to supp\Drawing.t", and through a
// link "append to supp\Drawing.t, which supp\Alias.t leads to".
std::string StepText(const PlannedChange& step);

// Whether `one` and `other` are the same file with the same size: how a
// staged scratch file is known again once it has taken its place.
bool SameFileAndSize(const FileStamp& one, const FileStamp& other);

#endif  // FENRO_PLATFORM_RUN_PLAN_H_
