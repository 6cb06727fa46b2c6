/*
 * Builds the report of a run and writes it out. ReportOfRun collects the status, cause, failed
 * files, reasons and message from InstallState, and ChangesOfRun lists the steps of a stopped
 * run's journal ahead of the run's own plan. ReportJson turns a RunReport into JSON with a fixed
 * key order, passing code-page text through TextAsUtf8 and escaping whatever is not UTF-8.
 * WriteRunReport writes that JSON to an output file. PreviewedRun::Lines and RegistryChangeText
 * put the same changes as plain sentences.
 */
#include "app/run_report.h"

#include <cstdio>

#include "app/run_support.h"
#include "platform/described_changes.h"
#include "platform/platform.h"
#include "state/run_files.h"
#include "state/text_lines.h"

namespace {

// Only lines that begin with this mark become reasons, with the mark cut off: "reason: disk full"
// gives "disk full".
const char kReasonMark[] = "reason: ";  // how FailureReasons begins each line

// The cause of a run's end, as the report names it.
std::string CauseOf(int status) {
  // The checks run in order, so a complete status is "done" whatever the flags say, and a run that
  // is both busy and refused is reported "busy".
  if (status == kExitComplete) {
    return "done";
  }
  if (InstallState.HostBusy != 0) {
    return "busy";
  }
  return InstallState.RunRefused != 0 ? "refused" : "failed";
}

// Appends `text`, UTF-8, to `json` as a JSON string. A byte that is no part
// of a UTF-8 character, and a lone surrogate as TextAsUtf8 gives such a byte,
// are written as an escaped surrogate (\udc80 to \udcff for the bytes 0x80 to
// 0xff): escaped, never dropped, and known again by a reader that asks.
void AppendString(std::string& json, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  const auto escape = [&json](unsigned code) {
    json.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) {
      json += kHex[(code >> shift) & 0xf];
    }
  };
  json += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte == '"' || byte == '\\') {
        json.append(1, '\\').append(1, static_cast<char>(byte));
      } else if (byte < 0x20 || byte == 0x7f) {
        escape(byte);
      } else {
        json += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    unsigned code = 0;
    // A length of 0 means the bytes at `i` do not begin a whole character; otherwise `code` holds
    // the decoded value.
    const std::size_t length = Utf8CharacterLength(text.substr(i), &code);
    const bool whole = length > 0;
    if (whole && code >= 0xd800 && code <= 0xdfff) {
      escape(code);  // a lone surrogate: a byte that was no character
    } else if (whole) {
      json.append(text.substr(i, length));
    } else {
      escape(0xdc00 + byte);
      i += 1;
      continue;
    }
    i += length;
  }
  json += '"';
}

// Text of the system's code page (names, lines, messages) as a JSON string.
void AppendText(std::string& json, std::string_view text) {
  AppendString(json, TextAsUtf8(text));
}

// `text` or null when it is empty.
void AppendTextOrNull(std::string& json, std::string_view text) {
  // An empty package name, verdict or message reads null rather than "".
  if (text.empty()) {
    json.append("null");
  } else {
    AppendText(json, text);
  }
}

const char* KindName(RunKind kind) {
  switch (kind) {
    case RunKind::kInstall:
      return "install";
    case RunKind::kRemoval:
      return "removal";
    case RunKind::kStatus:
      return "status";
  }
  // Reached by no kind listed above; it gives an empty run name.
  return "";
}

// The registry lines of one kind: strings, or for those in place of another
// line objects with both.
void AppendRegistryLines(std::string& json, const std::vector<RegistryLineChange>& changes,
                         RegistryLineChange::Kind kind) {
  // Replacements and put-backs name two lines, so each is written as an object; the other kinds
  // are plain strings.
  const bool paired =
      kind == RegistryLineChange::Kind::kReplace || kind == RegistryLineChange::Kind::kPutBack;
  json += '[';
  // Empty before the first match and ", " after it, so lines of other kinds add no stray commas.
  const char* separator = "";
  for (const RegistryLineChange& change : changes) {
    if (change.kind != kind) {
      continue;
    }
    json.append(separator);
    separator = ", ";
    if (paired) {
      json.append("{\"line\": ");
      AppendText(json, change.line);
      json.append(", \"in_place_of\": ");
      AppendText(json, change.in_place_of);
      json += '}';
    } else {
      AppendText(json, change.line);
    }
  }
  json += ']';
}

void AppendChange(std::string& json, const ReportedChange& change) {
  const PlannedChange& step = change.step;
  json.append("{\"action\": \"").append(ChangeName(step)).append("\", \"path\": ");
  AppendText(json, step.path);
  // Present only when the run named the file by another path, such as a link that leads to `path`.
  if (!step.given.empty()) {
    json.append(", \"named\": ");  // the name the run gave it, a link that leads there
    AppendText(json, step.given);
  }
  // The byte count is given only for appends and creations, and the kept length only for cuts.
  if (step.action == PlannedAction::kAppend || step.action == PlannedAction::kCreate) {
    json.append(", \"bytes\": ").append(std::to_string(step.bytes.size()));
  }
  if (step.action == PlannedAction::kCut) {
    json.append(", \"kept\": ").append(std::to_string(step.kept));
  }
  json.append(", \"by\": \"").append(change.by).append("\"}");
}

void AppendFailure(std::string& json, const FailedFile& failed) {
  json.append("{\"path\": ");
  AppendText(json, failed.path);
  // `read` marks a failed read; any other failure is a failed change.
  json.append(", \"operation\": \"").append(failed.read ? "read" : "change");
  json.append("\", \"reason\": ");
  if (failed.reason.empty()) {
    json.append("null");
  } else {
    AppendString(json, failed.reason);  // the system's words, in UTF-8 already
  }
  json += '}';
}

template <class Items, class Append>
void AppendList(std::string& json, const Items& items, Append append) {
  json += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Each item goes on its own indented line. An empty list stays "[]" on one line, and a
    // non-empty one closes on a new line.
    json.append(i == 0 ? "\n    " : ",\n    ");
    append(json, items[i]);
  }
  json.append(items.empty() ? "]" : "\n  ]");
}

}  // namespace

std::vector<std::string> PreviewedRun::Lines() const {
  std::vector<std::string> lines;
  for (const ReportedChange& change : changes) {
    // The run's changes come first, then a sentence for each file it would fail on, both in list
    // order.
    lines.push_back("the " + by + " would " + StepText(change.step));
  }
  for (const FailedFile& failed : failures) {
    lines.push_back("the " + by + " would fail: " +
                    (failed.read ? ErrorReadingFile(failed.path) : ErrorWritingFile(failed.path)));
  }
  return lines;
}

std::string RegistryChangeText(const RegistryLineChange& change) {
  // Every sentence starts with this prefix. A kind not handled below returns the prefix alone.
  std::string text = "zrCommands: ";
  switch (change.kind) {
    case RegistryLineChange::Kind::kAdd:
      return text.append("add the line ").append(change.line);
    case RegistryLineChange::Kind::kReplace:
      return text.append("replace the line ")
          .append(change.in_place_of)
          .append(" with ")
          .append(change.line);
    case RegistryLineChange::Kind::kRemove:
      return text.append("remove the line ").append(change.line);
    case RegistryLineChange::Kind::kPutBack:
      return text.append("put back the line ")
          .append(change.line)
          .append(" in place of ")
          .append(change.in_place_of);
  }
  return text;
}

RunReport ReportOfRun(RunKind kind, bool preview, int status) {
  RunReport report;
  report.kind = kind;
  report.preview = preview;
  report.package = InstallState.PackageName;
  report.status = status;
  report.cause = CauseOf(status);
  report.failures = InstallState.FailedFileDetails;
  // Lines without the mark are passed over.
  AnyLine(InstallState.FailureReasons, [&report](std::string_view line) {
    if (line.starts_with(kReasonMark)) {
      report.reasons.emplace_back(line.substr(std::string_view(kReasonMark).size()));
    }
    return false;
  });
  // A complete run has no message; any other status carries MessageText, even when that is empty.
  if (status != kExitComplete) {
    report.message = InstallState.MessageText;
  }
  return report;
}

std::vector<ReportedChange> ChangesOfRun(const std::string& by) {
  std::vector<ReportedChange> changes;
  // The steps a stopped run left in its journal come first, marked kByStoppedRun, so the report
  // keeps the order in which the steps are made.
  for (const PlannedChange& step : InstallState.StoppedRunPlan) {
    changes.push_back({kByStoppedRun, step});
  }
  // While changes are only described, nothing has been carried out, so the report takes the steps
  // as planned; otherwise it takes the plan this run made.
  const RunPlan& own = ChangesDescribedOnly() ? PlannedSteps() : InstallState.PlanMade;
  for (const PlannedChange& step : own) {
    changes.push_back({by, step});
  }
  return changes;
}

std::string ReportJson(const RunReport& report) {
  // The keys always come in the order below, whatever the run.
  std::string json = "{\n  \"report\": \"FenroInstaller\",\n  \"version\": ";
  json.append(std::to_string(kReportVersion));
  json.append(",\n  \"run\": \"").append(KindName(report.kind));
  json.append("\",\n  \"preview\": ").append(report.preview ? "true" : "false");
  json.append(",\n  \"package\": ");
  AppendTextOrNull(json, report.package);
  json.append(",\n  \"exit\": {\"status\": ").append(std::to_string(report.status));
  json.append(", \"cause\": \"").append(report.cause).append("\"},\n  \"verdict\": ");
  AppendTextOrNull(json, report.verdict);
  json.append(",\n  \"registry\": {\"added\": ");
  AppendRegistryLines(json, report.registry, RegistryLineChange::Kind::kAdd);
  json.append(", \"replaced\": ");
  AppendRegistryLines(json, report.registry, RegistryLineChange::Kind::kReplace);
  json.append(", \"removed\": ");
  AppendRegistryLines(json, report.registry, RegistryLineChange::Kind::kRemove);
  json.append(", \"put_back\": ");
  AppendRegistryLines(json, report.registry, RegistryLineChange::Kind::kPutBack);
  json.append("},\n  \"changes\": ");
  AppendList(json, report.changes, AppendChange);
  json.append(",\n  \"failures\": ");
  AppendList(json, report.failures, AppendFailure);
  json.append(",\n  \"reasons\": ");
  AppendList(json, report.reasons,
             [](std::string& into, const std::string& reason) { AppendString(into, reason); });
  json.append(",\n  \"message\": ");
  AppendTextOrNull(json, report.message);
  json.append("\n}\n");
  return json;
}

void WriteRunReport(const std::string& path, const RunReport& report) {
  bool refused = false;
  const std::string file = OutputFileOf(path, refused);
  std::string why = refused ? path + ": a device name" : "";
  // An empty file name is a failure only when the path was refused, for example a device name.
  // Otherwise an empty name writes nothing and notes nothing. With a name, only a failed write is
  // noted, with its reason if one was given.
  if (file.empty() ? refused : !WriteOutputFile(file, ReportJson(report), &why)) {
    Note("cannot write the report " + path + (why.empty() ? "" : ": " + why));
  }
}
