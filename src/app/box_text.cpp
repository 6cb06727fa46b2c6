#include "app/box_text.h"

#include <vector>

namespace {

const char kLeftOut[] = "...";

std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  lines.push_back(text);
  return lines;
}

// A line of at most kBoxColumns characters: its start and its end, what lies
// between them left out.
std::string Shortened(std::string_view line) {
  if (line.size() <= kBoxColumns) {
    return std::string(line);
  }
  const std::size_t kept = kBoxColumns - (sizeof kLeftOut - 1);
  const std::size_t head = kept / 2;
  return std::string(line.substr(0, head)) + kLeftOut +
         std::string(line.substr(line.size() - (kept - head)));
}

}  // namespace

std::string BoxText(std::string_view text, std::string_view log_path) {
  const std::vector<std::string_view> lines = LinesOf(text);
  // Past the box's lines: the first ones, and one line that says the rest.
  const std::size_t shown = lines.size() <= kBoxLines ? lines.size() : kBoxLines - 1;
  std::string box;
  for (std::size_t i = 0; i < shown; ++i) {
    box.append(i > 0 ? "\n" : "").append(Shortened(lines[i]));
  }
  if (shown < lines.size()) {
    const std::string where = log_path.empty()
                                  ? "run with /log=<file> for the whole list"
                                  : "the whole list is in the log " + std::string(log_path);
    box.append("\n").append(Shortened(std::string(kLeftOut) + " and " +
                                      std::to_string(lines.size() - shown) + " more (" + where +
                                      ")"));
  }
  return box;
}
