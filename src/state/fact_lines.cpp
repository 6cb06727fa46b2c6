#include "state/fact_lines.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

bool NeedsEscape(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127 || c == '%';
}

// Appends `field` with each byte that needs it escaped; the bytes between are
// appended a run at a time.
void AppendEscaped(std::string& out, std::string_view field) {
  while (!field.empty()) {
    const auto escaped = std::find_if(field.begin(), field.end(), NeedsEscape);
    const auto plain = static_cast<std::size_t>(escaped - field.begin());
    out.append(field.substr(0, plain));
    if (escaped == field.end()) {
      return;
    }
    const auto byte = static_cast<unsigned char>(*escaped);
    out.append(1, '%').append(1, kHexDigits[byte >> 4]).append(1, kHexDigits[byte & 15]);
    field.remove_prefix(plain + 1);
  }
}

int HexValue(char c) {
  const char* found = std::find(kHexDigits, kHexDigits + 16, c);
  return found == kHexDigits + 16 ? -1 : static_cast<int>(found - kHexDigits);
}

// The bytes a field stands for; false when it is not one this format writes.
bool Unescape(std::string_view field, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      if (NeedsEscape(field[i])) {
        return false;
      }
      out += field[i];
      continue;
    }
    const int high = i + 2 < field.size() ? HexValue(field[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(field[i + 2]) : -1;
    const char byte = static_cast<char>(high * 16 + low);
    if (low < 0 || !NeedsEscape(byte)) {
      return false;
    }
    out += byte;
    i += 2;
  }
  return true;
}

}  // namespace

void AppendFact(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (const std::string_view field : fields) {
    out.append(first ? "" : "\t");
    if (first) {
      out.append(field);  // the keyword
    } else {
      AppendEscaped(out, field);
    }
    first = false;
  }
  out.append(kLineEnd);
}

// The keyword of one line, and its fields unescaped; false when a field is
// not well formed.
bool SplitFact(std::string_view line, std::string& keyword, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t tab = line.find('\t');
  keyword = std::string(line.substr(0, tab));
  while (tab != std::string_view::npos) {
    line.remove_prefix(tab + 1);
    tab = line.find('\t');
    fields.emplace_back();
    if (!Unescape(line.substr(0, tab), fields.back())) {
      return false;
    }
  }
  return true;
}
