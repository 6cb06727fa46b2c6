#include <fstream>

#include "platform/platform.h"
#include "state/install_state.h"
#include "state/text_lines.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_format.h"

void MatchToolbarTarget(const std::string& path) {
  InstallState.MatchFound = 0;
  std::ifstream toolbar = OpenForReading(path);
  std::string first_line;
  ReadLine(toolbar, first_line);
  char code = '\0';
  if (toolbar.bad() || !TargetCodeOf(first_line, code)) {
    return;
  }
  const int position = TargetPositionOf(code);
  if (position >= 0 && IsTargetEnabled(position)) {
    InstallState.MatchFound = 1;
    InstallState.MatchedCode = code;
  }
}
