#include "toolbar/toolbar_format.h"

#include "state/text_lines.h"

namespace {

const char kSeparatorLine[] =
    "######################################################################";

void WriteButton(std::ostream& stream, const std::string& heading, const std::string& package_name,
                 const std::string& hint_text) {
  WriteLine(stream, heading);
  WriteLine(stream, "ITEM=button");
  WriteLine(stream, "icon=" + package_name + "." + "bmp");
  WriteLine(stream, "command=!" + package_name);
  WriteLine(stream, "hint=" + hint_text);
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

bool MentionsPackage(const std::string& line, const std::string& package_name) {
  return line.find(package_name) != std::string::npos;
}

void WriteNewToolbarLines(std::ostream& stream, const std::string& menu_name, char code,
                          const std::string& package_name, const std::string& hint_text) {
  WriteLine(stream, std::string("# target=") + code);
  WriteLine(stream, kSeparatorLine);
  WriteLine(stream, "MENU=" + menu_name);
  WriteLine(stream, "class=user");
  WriteLine(stream, "");
  WriteButton(stream, "#ITEM 0", package_name, hint_text);
}

void WriteAppendedBlock(std::ostream& stream, const std::string& package_name,
                        const std::string& hint_text) {
  WriteLine(stream, "");
  WriteButton(stream, "#ITEM 50", package_name, hint_text);
}
