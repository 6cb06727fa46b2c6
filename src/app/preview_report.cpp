#include "app/preview_report.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

// How many of the lines `lines` begin with `start`.
template <class Lines>
std::size_t CountStarting(const Lines& lines, std::string_view start) {
  std::size_t count = 0;
  for (const std::string& line : lines) {
    count += line.starts_with(start) ? 1 : 0;
  }
  return count;
}

// The changes by kind, in two lines: what the lines after them list one by one.
std::string Summary(const std::vector<std::string>& taken_back) {
  const std::vector<RecordedLine>& installed = InstallState.RunRecord.lines;
  const std::size_t replaced = static_cast<std::size_t>(
      std::count_if(installed.begin(), installed.end(),
                    [](const RecordedLine& line) { return line.before.has_value(); }));
  const std::vector<std::string> files = DescribedChanges();
  return "zrCommands: " + std::to_string(installed.size() - replaced) + " lines added, " +
         std::to_string(replaced) + " replaced, " +
         std::to_string(CountStarting(taken_back, "zrCommands: remove the line ")) + " removed, " +
         std::to_string(CountStarting(taken_back, "zrCommands: put back the line ")) +
         " put back.\nFiles: " + std::to_string(CountStarting(files, "create ")) + " created, " +
         std::to_string(CountStarting(files, "append to ")) + " appended to, " +
         std::to_string(CountStarting(files, "cut the end of ")) + " cut, " +
         std::to_string(CountStarting(files, "replace ")) + " replaced, " +
         std::to_string(CountStarting(files, "remove ") - CountStarting(files, "remove folder ")) +
         " removed.";
}

}  // namespace

void ReportPreview(int status, bool quiet, const std::vector<std::string>& taken_back) {
  std::string text = kHeading;
  text.append("\n").append(Summary(taken_back));
  AddInstalledLines(text);
  for (const std::string& line : taken_back) {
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
    ShowBox(text, kCaption);
  }
}
