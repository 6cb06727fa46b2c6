#include "state/text_lines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace {

// Every text the line-reading loop delivers, in order.
std::vector<std::string> LoopTexts(std::istream& stream) {
  std::vector<std::string> texts;
  std::string text;
  while (LinesRemain(stream)) {
    ReadLine(stream, text);
    texts.push_back(text);
  }
  return texts;
}

std::vector<std::string> LoopTexts(const std::string& bytes) {
  std::istringstream stream(bytes);
  return LoopTexts(stream);
}

}  // namespace

TEST(TextLinesTest, LoopDeliversEveryTextAsStoredOnDisk) {
  struct Case {
    std::string bytes;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b", ""}},  // a final line end yields one more, empty text
      {"a\r\nb", {"a", "b"}},          // no final line end: no empty text
      {"", {""}},                      // an empty file yields one empty text
      {"\r\n", {"", ""}},              //
      {"a\rb\r\n", {"a\rb", ""}},      // a lone CR is an ordinary character
      {"a\r", {"a\r"}},                // also at the very end
      {"a\nb\n", {"a", "b", ""}},      // a lone LF is a line end too
      {"a\r\r\nb", {"a", "b"}},        // every CR before an LF goes with it
      {"\r\n\r\nx", {"", "", "x"}},    // empty lines are delivered
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3), ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoopTexts(c.bytes), c.texts) << "bytes: " << testing::PrintToString(c.bytes);
  }
}

TEST(TextLinesTest, ByteOrderMarkAtTheStartOfAFileIsNoPartOfLineOne) {
  ScopedTempDir dir;
  for (const auto& [bytes, texts] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"\xEF\xBB\xBF"
            "a\r\nb",
            {"a", "b"}},
           {"\xEF\xBB\xBF", {""}},
           {"a\xEF\xBB\xBF\r\n", {"a\xEF\xBB\xBF", ""}},  // only at the start
       }) {
    WriteBytes("file", bytes);
    LineStream file("file");
    EXPECT_EQ(LoopTexts(file), texts) << testing::PrintToString(bytes);
  }
}

TEST(TextLinesTest, ReadsPastTheEndTakeNothing) {
  std::istringstream stream("a");
  std::string text = "old";
  ReadLine(stream, text);
  EXPECT_EQ(text, "a");
  ReadLine(stream, text);  // at the end already: the text stays
  EXPECT_EQ(text, "a");

  std::istringstream ended("a\r\n");
  ReadLine(ended, text);
  text = "old";
  ReadLine(ended, text);  // the first read at the end empties its text
  EXPECT_EQ(text, "");
  text = "old";
  ReadLine(ended, text);  // later ones leave it as it was
  EXPECT_EQ(text, "old");
  EXPECT_FALSE(LinesRemain(ended));
}

TEST(TextLinesTest, StreamOnFileThatCannotBeReadIsFailedAndReadsNothing) {
  ScopedTempDir dir;
  WriteBytes("folder.t/inner", "x");
  for (const char* path : {"temp\\missing.tmp", "folder.t"}) {
    LineStream stream(path);
    EXPECT_TRUE(stream.fail()) << path;
    std::string text = "kept";
    ReadLine(stream, text);
    EXPECT_EQ(text, "kept") << path;
    EXPECT_FALSE(LinesRemain(stream)) << path;
  }
}

TEST(TextLinesTest, ReadUntilCrossesLineEndsAndKeepsThemAsLineEnds) {
  std::istringstream stream("a\r\nb,c\nd,\re,f");
  std::string text;
  ReadUntil(stream, text, ',');
  EXPECT_EQ(text, "a\nb");
  ReadUntil(stream, text, ',');
  EXPECT_EQ(text, "c\nd");
  ReadUntil(stream, text, ',');
  EXPECT_EQ(text, "\re");
  ReadUntil(stream, text, ',');
  EXPECT_EQ(text, "f");
  EXPECT_FALSE(LinesRemain(stream));
}

TEST(TextLinesTest, WritesEveryLineEndAsCrLf) {
  std::string out;
  AppendLine(out, "x");
  AppendLine(out, "");
  AppendLine(out, "a\nb");
  AppendLine(out, "c\r");
  EXPECT_EQ(out, "x\r\n\r\na\r\nb\r\nc\r\r\n");
}

TEST(TextLinesTest, ReadingThenWritingGivesTheSameBytes) {
  const std::string bytes = "one\r\n\r\nlone\rcr\r\nlast\r\n";
  std::istringstream in(bytes);
  std::string out;
  std::string text;
  while (LinesRemain(in)) {
    ReadLine(in, text);
    if (LinesRemain(in)) {  // the final empty text stands for the last line end
      AppendLine(out, text);
    }
  }
  EXPECT_EQ(out, bytes);
}

// Whole-file reads ask for the size found at opening and one byte more; a
// file that holds more than its size said (as the files of /proc do, whose
// size is 0) is read on, in larger and larger pieces, to its end.
TEST(TextLinesTest, WholeFileReadsGetEveryByteWhateverTheSizeFound) {
  ScopedTempDir dir;
  const std::string bytes(100000, 'x');
  WriteBytes("file", bytes);
  std::string version;
  std::getline(std::ifstream("/proc/version"), version);
  ASSERT_FALSE(version.empty());
  const std::vector<std::pair<const char*, std::string>> files = {
      {"file", bytes}, {"/proc/version", version + "\n"}};
  for (const auto& file : files) {
    WholeFile text;
    EXPECT_EQ(text.Read(file.first), ReadResult::kRead) << file.first;
    EXPECT_EQ(text.bytes(), file.second) << file.first;
    std::string small;
    bool larger = true;
    EXPECT_EQ(ReadWholeSmallFile(file.first, small, 1 << 20, larger), ReadResult::kRead)
        << file.first;
    EXPECT_FALSE(larger) << file.first;
    EXPECT_EQ(small, file.second) << file.first;
    EXPECT_EQ(ReadWholeSmallFile(file.first, small, file.second.size() - 1, larger),
              ReadResult::kRead)
        << file.first;
    EXPECT_TRUE(larger && small.empty()) << file.first;
    EXPECT_EQ(small, "") << file.first << ": more than the most is nothing";
  }
  WholeFile missing;
  EXPECT_EQ(missing.Read("missing"), ReadResult::kMissing);
  EXPECT_EQ(missing.bytes(), "");
}

// Text is refused by what its bytes show, never by NUL bytes alone: the zeros
// a file system leaves at a file's start after a crash are no UTF-16.
TEST(TextLinesTest, TextOfAnotherKindIsToldByItsBytes) {
  const char* const kUtf16 = "UTF-16 text; it must be saved as ANSI or UTF-8";
  const char* const kCrAlone = "its lines end in CR alone; it must be saved with CR LF line ends";
  struct Case {
    std::string start;
    const char* reason;  // none: read as any file
  };
  const Case cases[] = {
      {std::string(6, '\0') + "a,1\r\n", nullptr},
      {std::string(64, '\0') + "a,1\r\n", nullptr},
      {std::string(200, '\0'), nullptr},
      {std::string("a\0,\0b\0\r\0\n\0", 10), kUtf16},
      {std::string("\0a\0,\0b\0\r\0\n", 10), kUtf16},
      {"\xFF\xFE", kUtf16},
      // Cyrillic first (no NUL beside it), then NULs on one side and a line end.
      {std::string("\x27\x04\x35\x04,\0a\0\r\0\n\0", 12), kUtf16},
      {std::string("\x04\x27\x04\x35\0,\0a\0\r\0\n", 12), kUtf16},
      // NULs on both sides, or none beside a line end: single-byte text.
      {std::string("a,1\r\n\0\0b", 8), nullptr},
      {std::string("\x27\x04\x35\x04,\0a\0", 8), nullptr},
      {"a,1\rb,2\r", kCrAlone},
      {"a,1\r\r\n", nullptr},
  };
  for (const Case& test : cases) {
    const char* const reason = UnreadableTextReason(test.start);
    EXPECT_STREQ(reason, test.reason) << testing::PrintToString(test.start);
  }
}
