#include "state/install_state.h"

#include "state/text_lines.h"

InstallStateRecord::InstallStateRecord() : DescriptionStream("temp\\Fenro_Installation.tmp") {}

InstallStateRecord InstallState;

int TargetPositionOf(char code) {
  for (std::size_t p = 0; p < InstallStateRecord::TargetCodes.size(); ++p) {
    if (code == InstallStateRecord::TargetCodes[p]) {
      return static_cast<int>(p);
    }
  }
  return -1;
}

bool IsTargetEnabled(int position) {
  return InstallState.TargetOption.at(static_cast<std::size_t>(position)) == "Y";
}

void RecordFailedWrite(const std::string& path, const std::string& reason) {
  InstallState.FailedFiles.Append("Error writing File " + path);
  ++InstallState.FailedFileCount;
  RecordFailureReason(reason.empty() ? reason : path + ": " + reason);
}

void RecordFailedRead(const std::string& path, const std::string& reason) {
  InstallState.FailedFiles.Append("Error reading File " + path);
  ++InstallState.FailedFileCount;
  InstallState.ToolbarUnreadable = 1;
  RecordFailureReason(reason.empty() ? reason : path + ": " + reason);
}

void RecordFailureReason(const std::string& reason) {
  if (!reason.empty()) {
    InstallState.FailureReasons.append("reason: ").append(reason).append("\n");
  }
}
