// The one rule for message boxes: what a box shows of a text.
#include "app/box_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  const std::string long_line = std::string("A").append(398, 'x').append("Z");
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

namespace {

// A box as a proportional font lays it out: '@' and 'W' 11 units wide, a
// blank 4, any other character 6; lines broken past 300 units; 20 rows.
BoxLayout ProportionalBox() {
  BoxLayout layout;
  layout.width = [](std::string_view text) {
    int width = 0;
    for (const char c : text) {
      width += c == '@' || c == 'W' ? 11 : c == ' ' ? 4 : 6;
    }
    return width;
  };
  layout.wrap_width = 300;
  layout.rows = 20;
  return layout;
}

std::vector<std::string> LinesIn(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
    end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

}  // namespace

TEST(BoxTextTest, RowsAreCountedAsTheBoxBreaksLinesAtBlanks) {
  const BoxLayout box = ProportionalBox();
  EXPECT_EQ(RowsOf("", box), 1u);
  EXPECT_EQ(RowsOf(std::string(50, 'a'), box), 1u);  // 300: fits
  EXPECT_EQ(RowsOf(std::string(25, 'a') + " " + std::string(25, 'a'), box), 2u);
  EXPECT_EQ(RowsOf("aaaa bbbb cccc dddd", box), 1u);
  // 49 words of "ab": 19 fit a row (19 * 12 + 18 * 4 = 300), so 19, 19 and 11.
  std::string words;
  for (int i = 0; i < 49; ++i) {
    words.append(i > 0 ? " ab" : "ab");
  }
  EXPECT_EQ(RowsOf(words, box), 3u);
  EXPECT_EQ(RowsOf(words, BoxLayout{}), 1u);  // a box that never wraps
}

TEST(BoxTextTest, EveryBoxFitsTheRowsAndTheWidthOfABoxAsDrawn) {
  const BoxLayout box = ProportionalBox();
  std::string replaced;  // an upgrade's preview: 30 lines replaced, two rows each
  std::string toolbars;  // a closing error naming 40 toolbars of 78-character names
  for (int i = 0; i < 40; ++i) {
    if (i < 30) {
      replaced.append(i > 0 ? "\n" : "")
          .append("zrCommands: replace the line Gear" + std::to_string(i) +
                  ",$load Old\\Gear.zrm with Gear" + std::to_string(i) + ",$load Kit\\Gear.zrm");
    }
    toolbars.append(i > 0 ? "\n" : "Cannot change these toolbars:\n")
        .append("supp\\" + std::string(74, 'W') + std::to_string(10 + i) + ".t");
  }
  struct Case {
    const char* what;
    std::string text;
    std::size_t lines_shown;  // before the line that says the rest, if any
  };
  const Case cases[] = {
      {"a short text", "Installation complete\nThe button is on your toolbars.", 2},
      {"30 replaced lines of two rows each", replaced, 9},
      {"40 toolbars of one wide name each", toolbars, 18},
      {"welcome lines of 100 wide characters without a blank",
       std::string(100, '@') + "\n" + std::string(100, '@'), 2},
  };
  for (const Case& test : cases) {
    const std::string shown = BoxText(test.text, "", box);
    const std::vector<std::string> lines = LinesIn(shown);
    std::size_t rows = 0;
    for (const std::string& line : lines) {
      rows += RowsOf(line, box);
      for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = line.find(' ', start);
        EXPECT_LE(box.width(line.substr(start, end - start)), box.wrap_width)
            << test.what << ": " << line;
      }
    }
    EXPECT_LE(rows, box.rows) << test.what;
    EXPECT_LE(lines.size(), kBoxLines) << test.what;
    const bool all = test.lines_shown == LinesIn(test.text).size();
    EXPECT_EQ(lines.size(), test.lines_shown + (all ? 0 : 1)) << test.what << "\n" << shown;
    EXPECT_EQ(lines.back().starts_with("... and "), !all) << test.what;
  }
  // A piece too wide keeps its start and end around the "...".
  const std::string narrowed = BoxText(std::string("A").append(98, '@').append("Z"), "", box);
  EXPECT_TRUE(narrowed.starts_with("A@") && narrowed.ends_with("@Z")) << narrowed;
  EXPECT_NE(narrowed.find("..."), std::string::npos);
  EXPECT_GT(box.width(narrowed), box.wrap_width - 11) << narrowed;  // as much kept as fits
}

TEST(BoxTextTest, ALineIsCutBetweenItsCharactersNeverInsideOne) {
  // A double-byte code page: a byte from 0x81 on starts a character of two.
  BoxLayout double_byte;
  double_byte.character_length = [](std::string_view text) -> std::size_t {
    return static_cast<unsigned char>(text[0]) >= 0x81 && text.size() > 1 ? 2 : 1;
  };
  struct Case {
    const char* what;
    std::string character;  // of two bytes, after one byte: a cut by the byte splits one
    BoxLayout layout;
  };
  const Case cases[] = {
      {"UTF-8, the layout's default", "\xC3\xA9", BoxLayout{}},
      {"a double-byte code page", "\x82\xA0", double_byte},
  };
  for (const Case& test : cases) {
    std::string line = "A";
    std::string head;
    std::string tail;
    for (int i = 0; i < 199; ++i) {
      line += test.character;
      head += i < 23 ? test.character : "";
      tail += i < 24 ? test.character : "";
    }
    EXPECT_EQ(BoxText(line + "Z", "", test.layout), "A" + head + "..." + tail + "Z") << test.what;
  }
}
