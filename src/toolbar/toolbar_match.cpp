#include "state/install_state.h"
#include "state/text_lines.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_format.h"

void MatchToolbarTarget(const std::string& path) {
  InstallState.MatchFound = 0;
  TextFile toolbar(path);
  std::string first_line;
  ReadLine(toolbar, first_line);  // a file that cannot be read yields no line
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
