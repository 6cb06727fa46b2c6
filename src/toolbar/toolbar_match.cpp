#include "state/install_state.h"
#include "state/text_lines.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_format.h"

namespace {

// A toolbar file up to this size is read whole, and kept for the scan that
// follows a match; a larger one is read only as far as its first line.
const std::size_t kMostToolbarBytesKept = std::size_t{16} << 20;

}  // namespace

void MatchToolbarTarget(const std::string& path) {
  InstallState.MatchFound = 0;
  std::string first_line;
  if (ReadWholeSmallFile(path, InstallState.ToolbarText, kMostToolbarBytesKept)) {
    InstallState.ToolbarTextPath = path;
    AnyLine(InstallState.ToolbarText, [&first_line](std::string_view line) {
      first_line = line;
      return true;
    });
  } else {
    InstallState.ToolbarTextPath.clear();
    TextFile toolbar(path);
    ReadLine(toolbar, first_line);  // a file that cannot be read yields no line
  }
  char code = '\0';
  if (!TargetCodeOf(first_line, code)) {
    return;
  }
  const int position = TargetPositionOf(code);
  if (position >= 0 && IsTargetEnabled(position)) {
    InstallState.MatchFound = 1;
    InstallState.MatchedCode = code;
  }
}
