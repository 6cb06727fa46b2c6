// Names as Windows judges them, the same on every platform.
#include "platform/windows_names.h"

#include <algorithm>
#include <cstring>

namespace {

char UpperAsciiByte(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char LowerAsciiByte(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperAsciiByte);
  return upper;
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerAsciiByte);
  return lower;
}

bool SameNameIgnoringCase(std::string_view one, std::string_view other) {
  return one.size() == other.size() &&
         std::equal(one.begin(), one.end(), other.begin(),
                    [](char a, char b) { return UpperAsciiByte(a) == UpperAsciiByte(b); });
}

bool IsWindowsFileName(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 32 || std::strchr("\\/:*?\"<>|", c) != nullptr;
  });
}

bool IsWindowsDeviceName(std::string_view name) {
  std::string stem = UpperAscii(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') {
    stem.pop_back();
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$") {
    return true;
  }
  // The digit may be a superscript one, two or three too (bytes B9, B2, B3 in
  // the ANSI code page), which Windows also takes for a device.
  const bool digit = stem.size() == 4 &&
                     ((stem[3] >= '0' && stem[3] <= '9') ||
                      std::string_view("\xB9\xB2\xB3").find(stem[3]) != std::string_view::npos);
  return digit && (stem.starts_with("COM") || stem.starts_with("LPT"));
}

bool IsKeptAsGiven(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && IsWindowsFileName(name) &&
         !IsWindowsDeviceName(name) && name.back() != '.' && name.back() != ' ';
}
