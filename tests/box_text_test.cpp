// The one rule for message boxes: what a box shows of a text.
#include "app/box_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// `count` lines "line 1" to "line <count>".
std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text.append(i > 1 ? "\nline " : "line ").append(std::to_string(i));
  }
  return text;
}

}  // namespace

TEST(BoxTextTest, ATextThatFitsIsShownAsItIsAndOneThatDoesNotIsShortened) {
  const std::string long_line = "A" + std::string(398, 'x') + "Z";
  struct Case {
    const char* what;
    std::string text;
    std::string log;
    std::string shown;
  };
  const Case cases[] = {
      {"a short text", "Installation complete\nThe button is on your toolbars.", "",
       "Installation complete\nThe button is on your toolbars."},
      {"25 lines, each of 100 characters", Lines(24) + "\n" + std::string(100, 'c'), "",
       Lines(24) + "\n" + std::string(100, 'c')},
      {"a line of 400 characters: its start and end", "first\n" + long_line, "",
       "first\nA" + std::string(47, 'x') + "..." + std::string(48, 'x') + "Z"},
      {"500 lines, no log", Lines(500), "",
       Lines(24) + "\n... and 476 more (run with /log=<file> for the whole list)"},
      {"500 lines, a log", Lines(500), "install.log",
       Lines(24) + "\n... and 476 more (the whole list is in the log install.log)"},
      {"500 lines, a log of a long path", Lines(500), std::string(120, 'd') + ".log",
       Lines(24) + "\n... and 476 more (the whole list is in the log d..." + std::string(44, 'd') +
           ".log)"},
  };
  for (const Case& test : cases) {
    const std::string shown = BoxText(test.text, test.log);
    EXPECT_EQ(shown, test.shown) << test.what;
    std::size_t lines = 1;
    for (std::size_t at = shown.find('\n'); at != std::string::npos;
         at = shown.find('\n', at + 1)) {
      ++lines;
    }
    EXPECT_LE(lines, kBoxLines) << test.what;
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
      end = shown.find('\n', start);
      EXPECT_LE(shown.substr(start, end - start).size(), kBoxColumns) << test.what;
    }
  }
}
