/*
 * Writes a run plan as a text journal and reads it back: a header line, one fact line per planned
 * change (its keyword, its path, then fields that depend on the action) and an end line.
 * AppendStep and TakeStep mirror each other action by action, and kKeywords maps actions to
 * keywords in both directions. A file stamp travels as five space-separated decimal numbers.
 * ParseJournal accepts only a whole journal, so one cut off before its end line is refused.
 * ChangeName and StepText put a step into words for people.
 */
#include "platform/run_plan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "state/fact_lines.h"

namespace {

const char kHeader[] = "Fenro run journal 1";
const char kEnd[] = "end";

const std::array<std::pair<PlannedAction, std::string_view>, 7> kKeywords = {{
    {PlannedAction::kReplace, "replace"},
    {PlannedAction::kAppend, "append"},
    {PlannedAction::kCut, "cut"},
    {PlannedAction::kCreate, "create"},
    {PlannedAction::kRemove, "remove"},
    {PlannedAction::kMakeFolder, "make folder"},
    {PlannedAction::kRemoveFolder, "remove folder"},
}};

std::string_view KeywordOf(PlannedAction action) {
  for (const auto& [known, keyword] : kKeywords) {
    if (known == action) {
      return keyword;
    }
  }
  // An empty keyword for an action the table lacks.
  return "";
}

// For example, device 2, file 17, size 40, modified 100 and changed 101 give "2 17 40 100 101",
// the form ParseStamp reads.
std::string StampText(const FileStamp& stamp) {
  return std::to_string(stamp.device) + " " + std::to_string(stamp.file) + " " +
         std::to_string(stamp.size) + " " + std::to_string(stamp.modified) + " " +
         std::to_string(stamp.changed);
}

template <class Number>
bool TakeNumber(std::string_view& text, Number& number) {
  // The number must begin the text. After it, either the text ends, or a single space follows and
  // more text must come. "5 6" takes 5 and leaves "6", "5 " fails, and "5  6" takes 5 but leaves "
  // 6", which the next call refuses.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) {
    return false;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  if (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
    return !text.empty();
  }
  return text.empty();
}

bool ParseStamp(std::string_view text, FileStamp& stamp) {
  // The final empty check refuses a sixth number: for "1 2 3 4 5 6", the fifth call takes 5,
  // leaves "6" and still returns true.
  return TakeNumber(text, stamp.device) && TakeNumber(text, stamp.file) &&
         TakeNumber(text, stamp.size) && TakeNumber(text, stamp.modified) &&
         TakeNumber(text, stamp.changed) && text.empty();
}

// The fields after keyword and path: replace has two stamps, append a stamp and bytes, cut a stamp
// and the kept length, create bytes, remove a stamp, and the folder actions nothing.
void AppendStep(std::string& out, const PlannedChange& step) {
  const std::string_view keyword = KeywordOf(step.action);
  switch (step.action) {
    case PlannedAction::kReplace:
      AppendFact(out, {keyword, step.path, StampText(step.before), StampText(step.staged)});
      break;
    case PlannedAction::kAppend:
      AppendFact(out, {keyword, step.path, StampText(step.before), step.bytes});
      break;
    case PlannedAction::kCut:
      AppendFact(out, {keyword, step.path, StampText(step.before), std::to_string(step.kept)});
      break;
    case PlannedAction::kCreate:
      AppendFact(out, {keyword, step.path, step.bytes});
      break;
    case PlannedAction::kRemove:
      AppendFact(out, {keyword, step.path, StampText(step.before)});
      break;
    case PlannedAction::kMakeFolder:
    case PlannedAction::kRemoveFolder:
      AppendFact(out, {keyword, step.path});
      break;
  }
}

// The step of one journal line's keyword and fields; false when they are not
// one this format writes.
bool TakeStep(const std::string& keyword, std::vector<std::string>& fields, PlannedChange& step) {
  const auto known =
      std::find_if(kKeywords.begin(), kKeywords.end(),
                   [&keyword](const auto& entry) { return entry.second == keyword; });
  // fields[0] is the path, which must be there and not be empty.
  if (known == kKeywords.end() || fields.empty() || fields[0].empty()) {
    return false;
  }
  step.action = known->first;
  step.path = std::move(fields[0]);
  const std::size_t count = fields.size();
  switch (step.action) {
    case PlannedAction::kReplace:
      return count == 3 && ParseStamp(fields[1], step.before) && ParseStamp(fields[2], step.staged);
    case PlannedAction::kAppend:
      // `2 % count` keeps the index in range for a short line, and the count check below then
      // refuses it.
      step.bytes = std::move(fields[2 % count]);
      return count == 3 && ParseStamp(fields[1], step.before);
    case PlannedAction::kCut: {
      // The kept length must be one number with nothing after it.
      std::string_view kept = fields[2 % count];
      return count == 3 && ParseStamp(fields[1], step.before) && TakeNumber(kept, step.kept) &&
             kept.empty();
    }
    case PlannedAction::kCreate:
      step.bytes = std::move(fields[1 % count]);
      return count == 2;
    case PlannedAction::kRemove:
      return count == 2 && ParseStamp(fields[1], step.before);
    case PlannedAction::kMakeFolder:
    case PlannedAction::kRemoveFolder:
      return count == 1;
  }
  return false;
}

}  // namespace

void WriteJournalLines(const RunPlan& plan, const std::function<void(std::string_view)>& write) {
  // The header and end lines carry kLineEnd here, and each step goes to `write` as its own call.
  write(std::string(kHeader) + kLineEnd);
  std::string line;
  for (const PlannedChange& step : plan) {
    line.clear();
    AppendStep(line, step);
    write(line);
  }
  write(std::string(kEnd) + kLineEnd);
}

bool ParseJournal(std::string_view text, RunPlan& plan) {
  // On false, `plan` may still hold the steps before the bad line, plus the one that failed.
  plan.clear();
  std::string keyword;
  std::vector<std::string> fields;
  bool header = true;
  while (!text.empty()) {
    const std::size_t at = text.find(kLineEnd);
    if (at == std::string_view::npos) {
      return false;
    }
    const std::string_view line = text.substr(0, at);
    // The line and the two characters after it are consumed.
    text.remove_prefix(at + 2);
    if (std::exchange(header, false)) {
      if (line != kHeader) {
        return false;
      }
    } else if (line == kEnd) {
      // True only when the end line is the last thing in the text.
      return text.empty();
    } else if (!SplitFact(line, keyword, fields) ||
               !TakeStep(keyword, fields, plan.emplace_back())) {
      return false;
    }
  }
  // The text ran out before the end line: an empty or cut-off journal fails.
  return false;
}

std::string_view ChangeName(const PlannedChange& step) {
  // This differs from KeywordOf only for a replace whose `before` is the default stamp.
  switch (step.action) {
    case PlannedAction::kReplace:
      return step.before == FileStamp() ? "create" : "replace";  // staged where nothing was
    case PlannedAction::kAppend:
      return "append";
    case PlannedAction::kCut:
      return "cut";
    case PlannedAction::kCreate:
      return "create";
    case PlannedAction::kRemove:
      return "remove";
    case PlannedAction::kMakeFolder:
      return "make folder";
    case PlannedAction::kRemoveFolder:
      return "remove folder";
  }
  return "";
}

std::string StepText(const PlannedChange& step) {
  const std::string_view name = ChangeName(step);
  // For example, a cut of a/b.txt with `given` x reads "cut the end of a/b.txt, which x leads to".
  const std::string verb = name == "append" ? "append to"
                           : name == "cut"  ? "cut the end of"
                                            : std::string(name);
  return verb + " " + step.path + (step.given.empty() ? "" : ", which " + step.given + " leads to");
}

bool SameFileAndSize(const FileStamp& one, const FileStamp& other) {
  // The modified and changed times are not compared.
  return one.device == other.device && one.file == other.file && one.size == other.size;
}
