/*
 * Defines the one process-wide InstallState and the helpers that find a target's position and
 * record files the run could not change or read. A failure goes three ways: an "Error ... File"
 * line in FailedFiles with FailedFileCount raised, a FailedFileDetails entry for the report, and a
 * "reason:" line in FailureReasons. The Stop functions keep only the detail, marked as stopped,
 * and return the line for the caller's own message.
 */
#include "state/install_state.h"

#include "state/run_files.h"
#include "state/text_lines.h"

RunState::RunState() : DescriptionStream(kDescriptionPath) {}

RunState InstallState;

int TargetPositionOf(char code) {
  // Linear search over the four codes: for example, '4' gives 2 and '5' gives -1.
  for (std::size_t p = 0; p < RunState::TargetCodes.size(); ++p) {
    if (code == RunState::TargetCodes[p]) {
      return static_cast<int>(p);
    }
  }
  return -1;
}

bool IsTargetEnabled(int position) {
  // at() throws std::out_of_range for a position outside 0 to 3, -1 included.
  return InstallState.TargetOption.at(static_cast<std::size_t>(position)) == "Y";
}

std::string ErrorWritingFile(std::string_view path) {
  return "Error writing File " + std::string(path);
}

std::string ErrorReadingFile(std::string_view path) {
  return "Error reading File " + std::string(path);
}

namespace {

// The reason line of a file: its path, once, then why.
std::string ReasonAbout(const std::string& path, const std::string& reason) {
  // The path is named once: for the path "supp\a" the reason "denied" becomes "supp\a: denied",
  // "supp\a: denied" stays as it is, and an empty reason stays empty, so AddFailureReason adds no
  // line.
  if (reason.empty() || reason.starts_with(path + ": ")) {
    return reason;
  }
  return path + ": " + reason;
}

}  // namespace

void AddFailedWrite(const std::string& path, const std::string& reason) {
  InstallState.FailedFiles.Append(ErrorWritingFile(path));
  ++InstallState.FailedFileCount;
  InstallState.FailedFileDetails.push_back({path, false, reason});
  AddFailureReason(ReasonAbout(path, reason));
}

void AddFailedRead(const std::string& path, const std::string& reason) {
  InstallState.FailedFiles.Append(ErrorReadingFile(path));
  ++InstallState.FailedFileCount;
  InstallState.FailedFileDetails.push_back({path, true, reason});
  InstallState.ToolbarUnreadable = 1;
  AddFailureReason(ReasonAbout(path, reason));
}

std::string StopWritingFile(const std::string& path, const std::string& reason) {
  // The fourth field set to true marks the stop; nothing goes to FailedFiles or FailureReasons
  // here.
  InstallState.FailedFileDetails.push_back({path, false, reason, true});
  return ErrorWritingFile(path);
}

std::string StopReadingFile(const std::string& path, const std::string& reason) {
  InstallState.FailedFileDetails.push_back({path, true, reason, true});
  return ErrorReadingFile(path);
}

void AddFailureReason(const std::string& reason) {
  if (!reason.empty()) {
    InstallState.FailureReasons.append("reason: ").append(reason).append("\n");
  }
}
