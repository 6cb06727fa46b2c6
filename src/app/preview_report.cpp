#include "app/preview_report.h"

#include <string>

#include "app/run_support.h"
#include "platform/described_changes.h"
#include "platform/platform.h"
#include "state/install_state.h"

namespace {

const char kCaption[] = "What if";
const char kHeading[] = "What the run would do (nothing was changed):";

// The registry lines the install would write, one line each.
void AddInstalledLines(std::string& text) {
  for (const RecordedLine& line : InstallState.RunRecord.lines) {
    text.append("\nzrCommands: ");
    if (line.before) {
      text.append("replace the line ").append(*line.before).append(" with ");
    } else {
      text.append("add the line ");
    }
    text.append(line.written);
  }
}

}  // namespace

void ReportPreview(int status, bool quiet) {
  std::string text = kHeading;
  AddInstalledLines(text);
  for (const std::string& line : InstallState.TakenBackLines) {
    text.append("\n").append(line);
  }
  for (const std::string& line : DescribedChanges()) {
    text.append("\n").append(line);
  }
  for (std::int32_t i = 1; i <= InstallState.FailedFileCount; ++i) {
    text.append("\nfails: ").append(InstallState.FailedFiles.At(i));
  }
  if (status != kExitComplete && InstallState.FailedFileCount == 0 &&
      !InstallState.MessageText.empty()) {
    text.append("\nstops: ").append(InstallState.MessageText);
  }
  text.append("\nExit status: ").append(std::to_string(status));
  Report(text, kCaption);
  if (!quiet) {
    ShowMessage(text, kCaption);
  }
}
