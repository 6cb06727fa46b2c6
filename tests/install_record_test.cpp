/*
 * Tests the install record's text form: FormatInstallRecord and ParseInstallRecord must carry
 * every field over byte for byte, the parser must refuse damaged text, WriteInstallRecord must
 * merge an earlier record with one run's changes in the order the tests spell out, and
 * IsUsablePackageFolderName must judge names as the table shows. Records are built in memory; only
 * the merge test writes a file, through a FileReplacement.
 */
#include "state/install_record.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "test_support.h"

namespace {

// Bytes that a registry line or a toolbar block may hold and that a record
// line must carry over exactly.
const std::string kAwkward[] = {
    "",
    "a,b,c",
    "Cmd,$load Fenro\\Pkg\\Cmd.zrm",
    "\\\\server\\share\\",
    "lone\rCR",
    "\r\n#ITEM 50\r\nhint=50% off\r\n",
    "%0D%25%",
    "tab\there",
    std::string("nul\0byte", 8),
    "\x7f\x80\xff\xc3\xa9",
    "trailing blank ",
    "end",
    "end\r\n",
};

}  // namespace

// Each awkward byte string goes into every kind of field (a line's written and replaced text, a
// toolbar's path and block), with "n" or "r" before the names so that the lines differ.
TEST(InstallRecordTest, EveryFieldReadsBackExactly) {
  InstallRecord record;
  record.package = "Pkg";
  record.folders = {"Fenro", "Fenro\\Pkg"};
  record.registry_created = true;
  for (const std::string& bytes : kAwkward) {
    record.lines.push_back({"n" + bytes, bytes, std::nullopt});
    record.lines.push_back({"r" + bytes, "w", bytes});
    record.toolbars.push_back({false, "supp\\" + bytes, bytes});
    record.toolbars.push_back({true, "supp\\x.t", bytes});
  }
  const std::string text = FormatInstallRecord(record);

  InstallRecord read;
  ASSERT_TRUE(ParseInstallRecord(text, read));
  EXPECT_EQ(read.package, record.package);
  EXPECT_EQ(read.folders, record.folders);
  EXPECT_TRUE(read.registry_created);
  EXPECT_EQ(read.lines, record.lines);
  EXPECT_EQ(read.toolbars, record.toolbars);
  // Readable: one fact a line, backslashes and commas as they are.
  EXPECT_NE(
      text.find("\r\nadded\tnCmd,$load Fenro\\Pkg\\Cmd.zrm\tCmd,$load Fenro\\Pkg\\Cmd.zrm\r\n"),
      std::string::npos);
}

// Each damaged text differs from this minimal readable record by one change: the header or format
// number, the package line missing or given twice, too few or too many tab fields, an unknown kind
// of line, a short or unneeded escape, lowercase %0d, a bare CR inside a field, LF-only line ends,
// or text after end.
TEST(InstallRecordTest, DamagedRecordIsNotRead) {
  const std::string good = "Fenro installation record 1\r\npackage\tP\r\nadded\tA\tA,x\r\nend\r\n";
  InstallRecord read;
  ASSERT_TRUE(ParseInstallRecord(good, read));
  const std::string damaged[] = {
      "",
      good.substr(0, good.size() - 5),                            // cut before its end
      good.substr(0, good.size() - 1),                            // last line end cut
      "Fenro installation record 2" + good.substr(27),            // another format
      "Fenro installation record 1\r\nadded\tA\tA,x\r\nend\r\n",  // no package
      "Fenro installation record 1\r\npackage\tP\r\npackage\tQ\r\nend\r\n",
      "Fenro installation record 1\r\npackage\tP\r\nadded\tA\r\nend\r\n",  // a field short
      "Fenro installation record 1\r\npackage\tP\r\nadded\tA\tB\tC\tD\r\nend\r\n",
      "Fenro installation record 1\r\npackage\tP\r\nremoved\tA\tB\r\nend\r\n",
      "Fenro installation record 1\r\npackage\tP\r\nadded\tA\t%4\r\nend\r\n",
      "Fenro installation record 1\r\npackage\tP\r\nadded\tA\t%41\r\nend\r\n",  // needs none
      "Fenro installation record 1\r\npackage\tP\r\nadded\tA\t%0d\r\nend\r\n",
      "Fenro installation record 1\r\npackage\tP\r\nadded\tA\ta\rb\r\nend\r\n",
      "Fenro installation record 1\npackage\tP\nend\n",
      good + "end\r\n",
  };
  // The same record object is reused across inputs; only the false return is checked.
  for (const std::string& bytes : damaged) {
    EXPECT_FALSE(ParseInstallRecord(bytes, read)) << bytes;
  }
}

// A line a later install wrote anew over another text is recorded with the
// text it replaced, above the recorded lines of its name that still stand
// below it (the lowest first to stay); the others are superseded.
TEST(InstallRecordTest, LaterInstallsAddAndRecordWhatTheyReplaced) {
  // kept stands for the earlier record and run for this install's changes. Traced: A and B take
  // run's replaced texts; run's D carries 2, so kept's two lowest D lines (middle, lowest) stay
  // below it and upper is superseded; C, absent from kept, follows in run's order.
  InstallRecord kept;
  kept.package = "P";
  kept.folders = {"Fenro\\P"};
  kept.lines = {{"A", "A,new", "A,first"},
                {"B", "B,new", std::nullopt},
                {"D", "D,new", "D,upper"},
                {"D", "D,new", "D,middle"},
                {"D", "D,new", "D,lowest"}};
  kept.toolbars = {{false, "supp\\T.t", "block"}};
  InstallRecord run;
  run.folders = {"Fenro\\P"};
  run.registry_created = true;
  run.lines = {{"A", "A,new", "A,edited by the user"},
               {"B", "B,new", "B,other"},
               {"C", "C,first", std::nullopt},
               {"C", "C,new", std::nullopt},
               {"D", "D,new", "D,user above", 2}};
  run.toolbars = {
      {false, "supp\\T.t", "block"}, {false, "supp\\T.t", "another"}, {true, "supp\\N.t", "file"}};

  // Written from both at once, the record reads back as their sum.
  ScopedTempDir dir;
  // Commit must report kReplaced before the file is read back, or the parse below would see no
  // record.
  FileReplacement out("record", LinkHandling::kReplaceLink);
  WriteInstallRecord(kept, run, out);
  ASSERT_EQ(out.Commit(), ReplaceResult::kReplaced);
  InstallRecord sum;
  ASSERT_TRUE(ParseInstallRecord(ReadBytes("record"), sum));

  EXPECT_EQ(sum.folders, std::vector<std::string>{"Fenro\\P"});
  EXPECT_TRUE(sum.registry_created);
  const std::vector<RecordedLine> lines = {{"A", "A,new", "A,edited by the user"},
                                           {"B", "B,new", "B,other"},
                                           {"D", "D,new", "D,user above"},
                                           {"D", "D,new", "D,middle"},
                                           {"D", "D,new", "D,lowest"},
                                           {"C", "C,first", std::nullopt},
                                           {"C", "C,new", std::nullopt}};
  EXPECT_EQ(sum.lines, lines);
  const std::vector<RecordedLine> superseded = {kept.lines[0], kept.lines[1], kept.lines[2]};
  EXPECT_EQ(SupersededLines(kept, run), superseded);
  // By path, whatever order the changes came in.
  const std::vector<RecordedToolbar> toolbars = {
      {true, "supp\\N.t", "file"}, {false, "supp\\T.t", "block"}, {false, "supp\\T.t", "another"}};
  // The block recorded by both kept and run for supp\T.t appears once, and the new toolbar
  // supp\N.t sorts ahead of it.
  EXPECT_EQ(sum.toolbars, toolbars);
}

TEST(InstallRecordTest, PackageFolderNamesAsTheCasesShow) {
  const std::pair<const char*, bool> cases[] = {
      {"GearKit", true},    {".hidden", true},  {"a b", true},        {"", false},
      {".", false},         {"..", false},      {"a.", false},        {"a ", false},
      {"a:b", false},       {"a\\b", false},    {"a/b", false},       {"a*", false},
      {"CON", false},       {"com1", false},    {"Lpt9.x", false},    {"COM10", true},
      {"a\x01", false},     {"\"q\"", false},   {"a|b", false},       {"a<b>", false},
      {"COM\xB9", false},   {"lpt\xB2", false}, {"LPT\xB3.x", false}, {"COM\xB4", true},
      {"Gear\rKit", false},
  };
  for (const auto& [name, usable] : cases) {
    EXPECT_EQ(IsUsablePackageFolderName(name), usable) << name;
  }
}
