#include "state/install_state.h"
#include "state/text_lines.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_format.h"

namespace {

// A toolbar file up to this size is read whole, and kept for the scan that
// follows a match; a larger one is read only as far as its first line.
const std::size_t kMostToolbarBytesKept = std::size_t{16} << 20;

}  // namespace

namespace {

// Reads the toolbar file at `path` for the match: line 1 into `first_line`, and
// the whole file into ToolbarText when it is of a usual size, for the scan
// that follows. Returns how the file could be read.
ReadResult ReadForMatch(const std::string& path, std::string& first_line, std::string& why) {
  bool larger = false;
  const ReadResult read =
      ReadWholeSmallFile(path, InstallState.ToolbarText, kMostToolbarBytesKept, larger, &why);
  if (read != ReadResult::kRead) {
    return read;
  }
  if (!larger) {
    InstallState.ToolbarTextPath = path;
    AnyLine(InstallState.ToolbarText, [&first_line](std::string_view line) {
      first_line = line;
      return true;
    });
    return read;
  }
  LineStream toolbar(path);
  ReadLine(toolbar, first_line);
  why = toolbar.reason();
  return toolbar.bad() || (toolbar.fail() && !toolbar.eof()) ? ReadResult::kFailed : read;
}

}  // namespace

void MatchToolbarTarget(const std::string& path) {
  InstallState.MatchFound = 0;
  InstallState.ToolbarTextPath.clear();
  std::string first_line;
  std::string why;
  const ReadResult read = ReadForMatch(path, first_line, why);
  if (read == ReadResult::kFailed) {
    AddFailedRead(path, why);
    return;
  }
  char code = '\0';
  if (read != ReadResult::kRead || !TargetCodeOf(first_line, code)) {
    return;
  }
  const int position = TargetPositionOf(code);
  if (position >= 0 && IsTargetEnabled(position)) {
    InstallState.MatchFound = 1;
    InstallState.MatchedCode = code;
  }
}
