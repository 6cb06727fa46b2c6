#include <fstream>

#include "platform/platform.h"
#include "state/install_state.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_format.h"

namespace {

// How many names "supp\<menu name> (n).t" are tried before giving up.
const int kMostCopies = 1000;

// Whether the menu name, used as a path below supp, would climb out of it.
bool LeavesSupp(const std::string& menu_name) {
  std::string::size_type start = 0;
  while (true) {
    const auto end = menu_name.find_first_of("\\/", start);
    if (menu_name.compare(start, end - start, "..") == 0) {
      return true;
    }
    if (end == std::string::npos) {
      return false;
    }
    start = end + 1;
  }
}

// Creates the first free toolbar file for the menu name and sets ToolbarPath
// to it. False when none can be created.
bool CreateToolbarFile(const std::string& menu_name, std::ofstream& toolbar) {
  for (int copy = 1; copy <= kMostCopies; ++copy) {
    InstallState.ToolbarPath = NewToolbarPath(menu_name, copy);
    const NewFileResult result = CreateNewFile(InstallState.ToolbarPath, toolbar);
    if (result != NewFileResult::kExists) {
      return result == NewFileResult::kCreated;
    }
  }
  return false;
}

}  // namespace

void CreateTargetToolbar(char code) {
  const int position = TargetPositionOf(code);
  if (position >= 0 && IsTargetEnabled(position)) {
    WriteNewToolbar(InstallState.PromptList[10 + position], code);
  }
}

void WriteNewToolbar(const std::string& menu_name, char code) {
  InstallState.TargetHandled = 1;
  std::ofstream toolbar;
  if (LeavesSupp(menu_name) || !CreateToolbarFile(menu_name, toolbar)) {
    return;
  }
  WriteNewToolbarLines(toolbar, menu_name, code, InstallState.PackageName, InstallState.HintText);
  toolbar.close();
  if (toolbar.fail()) {
    RemoveFile(InstallState.ToolbarPath);
  }
}
