#include "app/box_text.h"

#include <algorithm>
#include <vector>

#include "state/text_lines.h"

namespace {

const char kLeftOut[] = "...";

// Where the characters of `text` start, as `layout` reads them, and its end.
std::vector<std::size_t> CharacterStarts(std::string_view text, const BoxLayout& layout) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size();) {
    starts.push_back(at);
    const std::string_view rest = text.substr(at);
    const std::size_t length =
        layout.character_length ? layout.character_length(rest) : Utf8CharacterLength(rest);
    at += std::clamp<std::size_t>(length, 1, rest.size());
  }
  starts.push_back(text.size());
  return starts;
}

std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  lines.push_back(text);
  return lines;
}

// `text` with its middle left out: at most `kept` of its bytes, from its
// start and its end, the start taking the smaller half, never part of a
// character.
std::string WithMiddleLeftOut(std::string_view text, std::size_t kept, const BoxLayout& layout) {
  const std::vector<std::size_t> starts = CharacterStarts(text, layout);
  const std::size_t head = *std::prev(std::upper_bound(starts.begin(), starts.end(), kept / 2));
  const std::size_t tail =
      *std::lower_bound(starts.begin(), starts.end(), text.size() - (kept - kept / 2));
  return std::string(text.substr(0, head)) + kLeftOut + std::string(text.substr(tail));
}

// A line of at most kBoxColumns characters: its start and its end, what lies
// between them left out.
std::string Shortened(std::string_view line, const BoxLayout& layout) {
  if (line.size() <= kBoxColumns) {
    return std::string(line);
  }
  return WithMiddleLeftOut(line, kBoxColumns - (sizeof kLeftOut - 1), layout);
}

// A piece without a blank no wider than the box wraps at: as many of its
// characters kept around the "..." as fit.
std::string Narrowed(std::string_view piece, const BoxLayout& layout) {
  if (piece.size() <= 1 || layout.width(piece) <= layout.wrap_width) {
    return std::string(piece);
  }
  std::size_t fits = 0;  // kept characters that fit; one more do not
  std::size_t too_many = piece.size() - 1;
  while (too_many - fits > 1) {
    const std::size_t kept = (fits + too_many) / 2;
    (layout.width(WithMiddleLeftOut(piece, kept, layout)) <= layout.wrap_width ? fits : too_many) =
        kept;
  }
  return WithMiddleLeftOut(piece, fits, layout);
}

// `line` shortened to what a box shows of it.
std::string Fitted(std::string_view line, const BoxLayout& layout) {
  std::string shortened = Shortened(line, layout);
  if (!layout.width || layout.wrap_width <= 0) {
    return shortened;
  }
  std::string fitted;
  for (std::size_t start = 0; start <= shortened.size();) {
    const std::size_t blank = std::min(shortened.find(' ', start), shortened.size());
    fitted += Narrowed(std::string_view(shortened).substr(start, blank - start), layout);
    if (blank < shortened.size()) {
      fitted += ' ';
    }
    start = blank + 1;
  }
  return fitted;
}

// The line that says how many more lines there are and where they are.
std::string MoreLine(std::size_t more, std::string_view log_path, const BoxLayout& layout) {
  const std::string where = log_path.empty()
                                ? "run with /log=<file> for the whole list"
                                : "the whole list is in the log " + std::string(log_path);
  return Fitted(std::string(kLeftOut) + " and " + std::to_string(more) + " more (" + where + ")",
                layout);
}

}  // namespace

std::size_t RowsOf(std::string_view line, const BoxLayout& layout) {
  if (!layout.width || layout.wrap_width <= 0) {
    return 1;
  }
  std::size_t rows = 1;
  std::size_t row_start = 0;  // where the row being filled starts in `line`
  for (std::size_t blank = line.find(' '); blank != std::string_view::npos;
       blank = line.find(' ', blank + 1)) {
    const std::size_t next = std::min(line.find(' ', blank + 1), line.size());
    if (layout.width(line.substr(row_start, next - row_start)) > layout.wrap_width) {
      ++rows;  // the word after this blank starts a row
      row_start = blank + 1;
    }
  }
  return rows;
}

std::string BoxText(std::string_view text, std::string_view log_path, const BoxLayout& layout) {
  const std::vector<std::string_view> lines = LinesOf(text);
  std::vector<std::string> shown;
  std::size_t rows = 0;
  // The first lines while they fit, with room for the line that says the rest.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = Fitted(lines[i], layout);
    const std::size_t more = lines.size() - i - 1;
    const std::size_t rest_rows = more == 0 ? 0 : RowsOf(MoreLine(more, log_path, layout), layout);
    const std::size_t most_lines = more == 0 ? kBoxLines : kBoxLines - 1;
    rows += RowsOf(line, layout);
    if (shown.size() + 1 > most_lines || rows + rest_rows > layout.rows) {
      break;
    }
    shown.push_back(std::move(line));
  }
  std::string box;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    box.append(i > 0 ? "\n" : "").append(shown[i]);
  }
  if (shown.size() < lines.size()) {
    box.append(shown.empty() ? "" : "\n")
        .append(MoreLine(lines.size() - shown.size(), log_path, layout));
  }
  return box;
}
