// The one rule for every message box the program shows: it fits the screen.
// A box holds at most kBoxLines lines of at most kBoxColumns characters, and,
// laid out as the platform's box lays text out (BoxLayout), no piece of a line
// without a blank wider than the box wraps at and no more rows than fit the
// screen. A longer line, or such a piece, is shortened in its middle ("..." in
// place of what is left out); past the box's lines or rows, the first lines
// are shown, then how many more there are and where the whole text is. A text
// that fits is shown as it is. The log and standard output always get the
// whole text (run_support.h).
#ifndef FENRO_APP_BOX_TEXT_H_
#define FENRO_APP_BOX_TEXT_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

inline constexpr std::size_t kBoxLines = 25;
inline constexpr std::size_t kBoxColumns = 100;

// `text` as a box laid out by `layout` shows it; `log_path`, the run's log
// (empty: none), is named as where the whole text is when lines are left out.
std::string BoxText(std::string_view text, std::string_view log_path, const BoxLayout& layout = {});

// The rows `line` takes in a box laid out by `layout`: broken at its blanks
// where it would be wider than the box wraps at.
std::size_t RowsOf(std::string_view line, const BoxLayout& layout);

#endif  // FENRO_APP_BOX_TEXT_H_
