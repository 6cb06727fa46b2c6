/*
 * Composes and recognises the bytes the installer writes into toolbar files. NewToolbarContent and
 * AppendedBlock build a whole new toolbar and an appended block from AppendButton's five lines,
 * each ended through AppendLine. The recognisers (IsNewToolbarFor, IsNewToolbarWithoutButton,
 * IsAppendedBlockFor, FindAppendedBlock) pull the variable fields out of a file's bytes, compose
 * the expected bytes again from them and compare byte for byte, so recognition follows any change
 * to composition. The name checks decide which list lines and menu names can stand for files in
 * supp.
 */
#include "toolbar/toolbar_format.h"

#include <algorithm>

#include "platform/platform.h"
#include "state/text_lines.h"

namespace {

const char kSeparatorLine[] =
    "######################################################################";

// The hint line must stay last: FindAppendedBlock and IsNewToolbarFor both read the hint as the
// text between "hint=" and the next line end.
void AppendButton(std::string& bytes, const std::string& heading, const std::string& package_name,
                  const std::string& hint_text) {
  AppendLine(bytes, heading);
  AppendLine(bytes, "ITEM=button");
  AppendLine(bytes, "icon=" + package_name + "." + "bmp");
  AppendLine(bytes, "command=!" + package_name);
  AppendLine(bytes, "hint=" + hint_text);
}

}  // namespace

std::string NewToolbarPath(const std::string& menu_name, int copy) {
  // Copy 1 has no mark; menu "Tools", copy 3 gives "supp\Tools (3).t".
  const std::string copy_mark = copy == 1 ? "" : " (" + std::to_string(copy) + ")";
  return "supp\\" + menu_name + copy_mark + ".t";
}

bool TargetCodeOf(const std::string& first_line, char& code) {
  if (first_line.empty()) {
    return false;
  }
  code = first_line.back();
  return true;
}

bool MentionsPackage(std::string_view line, std::string_view package_name) {
  return line.find(package_name) != std::string_view::npos;
}

bool IsBareFileName(const std::string& name) {
  return IsWindowsFileName(name) && name != "." && name != "..";
}

namespace {

// An empty folder part (two separators in a row) is allowed.
bool IsUsableFolderPart(const std::string& part) {
  return part.empty() || IsKeptAsGiven(part);
}

bool IsUsableLastPart(const std::string& part) {
  return !part.empty() && part[0] != '.' && IsWindowsFileName(part) && !IsWindowsDeviceName(part);
}

}  // namespace

bool IsUnnamedFileName(const std::string& name) {
  std::string named = name;
  // A name with no '?' is left unchanged and so is never unnamed; "a?b.t" is judged as "a_b.t".
  std::replace(named.begin(), named.end(), '?', '_');
  return named != name && IsBareFileName(named);
}

bool IsUsableMenuName(const std::string& menu_name) {
  std::string::size_type start = 0;
  while (true) {
    // When no separator follows, end is npos and substr takes the rest, so the last part is judged
    // by IsUsableLastPart; "Tools\Mine" gives folder part "Tools", last part "Mine".
    const auto end = menu_name.find_first_of("\\/", start);
    const std::string part = menu_name.substr(start, end - start);
    if (end == std::string::npos) {
      return IsUsableLastPart(part);
    }
    if (!IsUsableFolderPart(part)) {
      return false;
    }
    start = end + 1;
  }
}

bool SameFileName(std::string_view one, std::string_view other) {
  return SameNameIgnoringCase(one, other);
}

std::string NewToolbarContent(const std::string& menu_name, char code,
                              const std::string& package_name, const std::string& hint_text) {
  std::string bytes;
  AppendLine(bytes, std::string("# target=") + code);
  AppendLine(bytes, kSeparatorLine);
  AppendLine(bytes, "MENU=" + menu_name);
  AppendLine(bytes, "class=user");
  AppendLine(bytes, "");
  AppendButton(bytes, "#ITEM 0", package_name, hint_text);
  return bytes;
}

std::string AppendedBlock(const std::string& package_name, const std::string& hint_text) {
  std::string bytes;
  AppendLine(bytes, "");
  AppendButton(bytes, "#ITEM 50", package_name, hint_text);
  return bytes;
}

std::string_view ButtonOfNewToolbar(std::string_view content) {
  const std::string_view line_end = kLineEnd;
  std::size_t start = content.size();
  // Each step moves start back to just after an earlier line end, searching from before the line
  // end at `start`, so the file's final line end is skipped; five steps land on the "#ITEM" line.
  // With fewer lines start stops at 0 and the whole content is returned.
  for (int lines = 0; lines < 5 && start > line_end.size(); ++lines) {
    const std::size_t before = content.rfind(line_end, start - line_end.size() - 1);
    start = before == std::string_view::npos ? 0 : before + line_end.size();
  }
  return content.substr(start);
}

bool IsNewToolbarFor(std::string_view bytes, const std::string& package_name, bool any_case) {
  // The target code ends line 1, the menu name fills line 3 after "MENU=",
  // the hint text line 10 after "hint=": composed anew from them, the file
  // must be those bytes.
  const std::string_view line_end = kLineEnd;
  const std::size_t first_end = bytes.find(line_end);
  const std::size_t menu_start = bytes.find(std::string(kLineEnd) + "MENU=");
  const std::string_view button = ButtonOfNewToolbar(bytes);
  // The hint is sought only within the button, so a "hint=" earlier in the file cannot be taken
  // for it.
  const std::size_t hint_start = button.rfind(std::string(kLineEnd) + "hint=");
  if (first_end == std::string_view::npos || first_end == 0 ||
      menu_start == std::string_view::npos || hint_start == std::string_view::npos ||
      !bytes.ends_with(line_end)) {
    return false;
  }
  // 5 is the length of "MENU=", as of "hint=" below.
  const std::size_t menu_from = menu_start + line_end.size() + 5;
  const std::string menu(bytes.substr(menu_from, bytes.find(line_end, menu_from) - menu_from));
  const std::size_t hint_from = hint_start + line_end.size() + 5;
  // The hint runs up to the final line end, which the check above requires.
  const std::string hint(button.substr(hint_from, button.size() - line_end.size() - hint_from));
  // With any_case the file's own spelling of the package is used to recompose it, so the
  // comparison succeeds whatever its letter case, once SameFileName accepts it.
  const std::string named = any_case ? ButtonPackageOf(bytes) : package_name;
  return SameFileName(named, package_name) &&
         bytes == NewToolbarContent(menu, bytes[first_end - 1], named, hint);
}

std::string ButtonPackageOf(std::string_view bytes) {
  const std::string head = std::string(kLineEnd) + "command=!";
  // rfind takes the last command line; one with no line end after it gives empty.
  const std::size_t at = bytes.rfind(head);
  if (at == std::string_view::npos) {
    return "";
  }
  const std::size_t from = at + head.size();
  const std::size_t end = bytes.find(kLineEnd, from);
  return end == std::string_view::npos ? "" : std::string(bytes.substr(from, end - from));
}

bool IsAppendedBlockFor(std::string_view bytes, const std::string& package_name) {
  const std::string named = ButtonPackageOf(bytes);
  std::size_t length = 0;
  // The block must start at byte 0 and its length cover every byte, so nothing may stand before or
  // after it.
  return SameFileName(named, package_name) && FindAppendedBlock(bytes, named, 0, length) == 0 &&
         length == bytes.size();
}

bool HoldsButtonOf(std::string_view bytes, std::string_view package) {
  // Line ends on both sides keep a longer package name that begins with this one from counting.
  const std::string command = std::string(kLineEnd) + "command=!" + std::string(package) + kLineEnd;
  return !package.empty() && bytes.find(command) != std::string_view::npos;
}

bool HasToolbarExtension(std::string_view name) {
  // The size test keeps a name that is only ".t" from counting.
  return name.size() > 2 && SameFileName(name.substr(name.size() - 2), ".t");
}

bool IsNewToolbarWithoutButton(std::string_view bytes) {
  const std::string_view line_end = kLineEnd;
  const std::size_t first_end = bytes.find(line_end);
  const std::string menu_head = std::string(kLineEnd) + "MENU=";
  const std::size_t menu_start = bytes.find(menu_head);
  if (first_end == std::string_view::npos || first_end == 0 ||
      menu_start == std::string_view::npos) {
    return false;
  }
  const std::size_t menu_from = menu_start + menu_head.size();
  const std::size_t menu_end = bytes.find(line_end, menu_from);
  if (menu_end == std::string_view::npos) {
    return false;
  }
  const std::string menu(bytes.substr(menu_from, menu_end - menu_from));
  // With empty package and hint the button is dropped below, leaving the five lines before it,
  // whatever the menu name and code.
  const std::string whole = NewToolbarContent(menu, bytes[first_end - 1], "", "");
  const std::string_view button = ButtonOfNewToolbar(whole);
  return bytes == std::string_view(whole).substr(0, whole.size() - button.size());
}

std::size_t FindAppendedBlock(std::string_view bytes, const std::string& package_name,
                              std::size_t from, std::size_t& length) {
  std::string head = AppendedBlock(package_name, "");
  // Dropping the last line end leaves the head ending in "hint=", so any hint text may follow.
  head.resize(head.size() - std::string_view(kLineEnd).size());  // up to "hint="
  for (std::size_t at = bytes.find(head, from); at != std::string_view::npos;
       at = bytes.find(head, at + 1)) {
    const std::size_t hint_end = bytes.find(kLineEnd, at + head.size());
    const std::string_view hint = bytes.substr(at + head.size(), hint_end - at - head.size());
    // A hint holding a lone LF spans two lines as the readers see them, so that match is passed
    // over and the search goes on one byte further.
    if (hint_end != std::string_view::npos && hint.find('\n') == std::string_view::npos) {
      length = hint_end + std::string_view(kLineEnd).size() - at;
      return at;
    }
  }
  return std::string_view::npos;
}
