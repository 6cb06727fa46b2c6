#include <algorithm>
#include <vector>

#include "platform/platform.h"
#include "state/install_state.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_format.h"

namespace {

// How many names "supp\<menu name> (n).t" are tried before giving up.
const int kMostCopies = 1000;

std::string::size_type LastSeparator(const std::string& path) {
  return path.find_last_of("\\/");
}

// Whether a name differing from the one of `path` only in letter case is among
// `beside`, the entries of its folder: Windows takes it for the same name, so
// it is taken on every platform.
bool NameTakenIgnoringCase(const std::vector<FolderEntry>& beside, const std::string& path) {
  const std::string name = path.substr(LastSeparator(path) + 1);
  return std::any_of(beside.begin(), beside.end(), [&name](const FolderEntry& entry) {
    return entry.name != name && SameFileName(entry.name, name);
  });
}

// Creates the first free toolbar file for the menu name, holding `content`,
// and sets ToolbarPath to it. False, with the reason in `why`, when none can be
// created. The folder is listed once: every copy's name lies in it, and a name
// taken after the listing is still never overwritten (the creation is
// exclusive).
bool CreateToolbarFile(const std::string& menu_name, const std::string& content, std::string& why) {
  const std::string first = NewToolbarPath(menu_name, 1);
  std::vector<FolderEntry> beside;
  const std::string folder = first.substr(0, LastSeparator(first));
  if (!ListFolder(folder, beside)) {
    // Without the names there, a name taken in another letter case could not
    // be told from a free one.
    why = folder + ": cannot be listed";
    return false;
  }
  for (int copy = 1; copy <= kMostCopies; ++copy) {
    why.clear();
    InstallState.ToolbarPath = NewToolbarPath(menu_name, copy);
    const CreateResult result =
        NameTakenIgnoringCase(beside, InstallState.ToolbarPath)
            ? CreateResult::kExists
            : CreateFileWithContent(InstallState.ToolbarPath, content, &why);
    if (result != CreateResult::kExists) {
      return result == CreateResult::kCreated;
    }
  }
  return false;
}

}  // namespace

void CreateTargetToolbar(char code) {
  const int position = TargetPositionOf(code);
  if (position >= 0 && IsTargetEnabled(position)) {
    WriteNewToolbar(std::string(InstallState.PromptList[10 + position]), code);
  }
}

void WriteNewToolbar(const std::string& menu_name, char code) {
  InstallState.TargetHandled = 1;
  const std::string content =
      NewToolbarContent(menu_name, code, InstallState.PackageName, InstallState.HintText);
  std::string why = "not a name a toolbar file may have on every platform";
  if (IsUsableMenuName(menu_name) && CreateToolbarFile(menu_name, content, why)) {
    InstallState.RunRecord.toolbars.push_back({true, InstallState.ToolbarPath, content});
  } else {
    AddFailedWrite(NewToolbarPath(menu_name, 1), why);
  }
}
