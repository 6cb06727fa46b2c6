#include "toolbar/toolbar_format.h"

#include <algorithm>

#include "platform/platform.h"
#include "state/text_lines.h"

namespace {

const char kSeparatorLine[] =
    "######################################################################";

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

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether Windows takes a name part for a device: the part before its first
// '.', trailing blanks dropped, is a device name.
bool IsDeviceName(std::string_view part) {
  std::string stem(part.substr(0, part.find('.')));
  while (!stem.empty() && stem.back() == ' ') {
    stem.pop_back();
  }
  for (char& c : stem) {
    c = UpperAscii(c);
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") {
    return true;
  }
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

bool IsUsableFolderPart(const std::string& part) {
  return part.empty() || (part != ".." && IsWindowsFileName(part) && !IsDeviceName(part) &&
                          part.back() != '.' && part.back() != ' ');
}

bool IsUsableLastPart(const std::string& part) {
  return !part.empty() && part[0] != '.' && IsWindowsFileName(part) && !IsDeviceName(part);
}

}  // namespace

bool IsUnnamedFileName(const std::string& name) {
  std::string named = name;
  std::replace(named.begin(), named.end(), '?', '_');
  return named != name && IsBareFileName(named);
}

bool IsUsableMenuName(const std::string& menu_name) {
  std::string::size_type start = 0;
  while (true) {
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
  return one.size() == other.size() &&
         std::equal(one.begin(), one.end(), other.begin(),
                    [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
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
