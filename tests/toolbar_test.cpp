/*
 * Checks how the toolbar code matches a toolbar file's first line to an enabled target, judges
 * names, appends the package's button block and creates new toolbar files. Every test that touches
 * files runs in a ScopedTempDir, so the product's backslash paths such as "supp\\T.t" resolve to
 * "supp/T.t" inside the scratch folder. PrepareRun rebuilds the global InstallState before each
 * step, and the results are read back through its fields: MatchFound, MatchedCode, TargetFound,
 * TargetHandled and FailedFiles. Failures are expected as lines in FailedFiles, never as
 * exceptions.
 */
#include "toolbar/toolbar.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "state/install_state.h"
#include "test_support.h"
#include "toolbar/toolbar_format.h"

namespace fs = std::filesystem;

namespace {

const std::string kSeparator(70, '#');

// A fresh InstallState as the run leaves it before the toolbar work: package
// "Pkg" with hint "Run Pkg", the given answers for the targets 2, 3, 4, 6, and
// the given menu names in prompt entries 10 to 13.
void PrepareRun(const std::array<std::string, 4>& options,
                const std::array<std::string, 4>& menus = {"M2", "M3", "M4", "M6"}) {
  // InstallState is global, so it is rebuilt first and nothing from an earlier case carries over.
  ResetInstallState();
  // The first item is the package name that the append scan looks for. Some tests replace ItemList
  // to vary it.
  InstallState.ItemList.Append("Pkg");
  InstallState.PackageName = "Pkg";
  InstallState.HintText = "Run Pkg";
  // Entries 0 to 3 answer for codes 2, 3, 4 and 6, in that order, and only the exact text "Y"
  // enables a target.
  InstallState.TargetOption = options;
  for (int entry = 1; entry <= 14; ++entry) {
    // Entry 12 takes menus[2], the menu of target 4: with menus {"M2","M3","Tools","M6"}, code '4'
    // creates supp/Tools.t.
    const bool menu_entry = entry >= 10 && entry <= 13;
    InstallState.PromptList.Append(menu_entry ? menus[static_cast<std::size_t>(entry - 10)]
                                              : "prompt " + std::to_string(entry));
  }
}

const std::array<std::string, 4> kAllEnabled = {"Y", "Y", "Y", "Y"};

std::string NewToolbar(char code, const std::string& menu) {
  return std::string("# target=") + code + "\r\n" + kSeparator + "\r\nMENU=" + menu +
         "\r\nclass=user\r\n\r\n#ITEM 0\r\nITEM=button\r\nicon=Pkg.bmp\r\ncommand=!Pkg\r\n"
         "hint=Run Pkg\r\n";
}

// The lines naming the files recorded as failed, in order.
std::vector<std::string> FailedFiles() {
  std::vector<std::string> lines;
  // FailedFiles is read by index from 1 through FailedFileCount.
  for (std::int32_t i = 1; i <= InstallState.FailedFileCount; ++i) {
    lines.emplace_back(InstallState.FailedFiles.At(i));
  }
  return lines;
}

// Write failures read "Error writing File"; read failures are expected as "Error reading File".
std::string NotWritten(const std::string& path) {
  return "Error writing File " + path;
}

using Paths = std::vector<std::string>;

// Appended after the file's bytes as they stand. Its leading CR LF gives a blank line after a
// terminated last line, or ends an unterminated one: "hint=x" becomes "hint=x\r\n#ITEM 50...".
const std::string kAppendedBlock =
    "\r\n#ITEM 50\r\nITEM=button\r\nicon=Pkg.bmp\r\ncommand=!Pkg\r\nhint=Run Pkg\r\n";

}  // namespace

TEST(ToolbarMatchTest, LastCharacterOfLineOneAgainstEnabledTargets) {
  struct Case {
    std::string bytes;
    std::array<std::string, 4> options;
    char expected_code;  // '\0': no match
  };
  const Case cases[] = {
      {"# target=2\r\nx\r\n", {"Y", "N", "N", "N"}, '2'},
      {"# target=3\r\n", kAllEnabled, '3'},
      {"# target=4", kAllEnabled, '4'},  // one line, no line end
      {"# target=6\r\n", kAllEnabled, '6'},
      {"4\r\n", {"N", "N", "Y", "N"}, '4'},  // a line of one character
      {"# target=3\r\n", {"Y", "y", "Y", "Y"}, '\0'},
      {"# target=3\r\n", {"Y", "N", "Y", "Y"}, '\0'},
      {"# target=3\r\n", {"Y", "Y ", "Y", "Y"}, '\0'},
      {"# target=3\r\n", {"Y", "", "Y", "Y"}, '\0'},
      {"# target=3\r\n", {"Y", "Yes", "Y", "Y"}, '\0'},
      {"# target=3 \r\n", kAllEnabled, '\0'},  // a blank after the code
      {"# target=5\r\n", kAllEnabled, '\0'},
      {"# target=1\r\n", kAllEnabled, '\0'},
      {"# target=9\r\n# target=2\r\n", kAllEnabled, '\0'},  // only line 1 counts
      {"# target=2\r\r\n", kAllEnabled, '2'},               // the CRs before the LF end the line
      {"\xEF\xBB\xBF# target=3\r\n", kAllEnabled, '3'},     // a byte-order mark first
      {"\r\n# target=2\r\n", kAllEnabled, '\0'},            // empty line 1
      {"", kAllEnabled, '\0'},
      // Too large to be read whole for the scan: only line 1 is read.
      {"# target=2\r\n" + std::string(17 << 20, 'x'), kAllEnabled, '2'},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    WriteBytes("supp/T.t", c.bytes);
    PrepareRun(c.options);
    // A sentinel: when nothing matches, MatchedCode must still hold 'x' afterwards.
    InstallState.MatchedCode = 'x';
    MatchToolbarTarget("supp\\T.t");
    const std::string label = testing::PrintToString(c.bytes);
    // MatchFound is compared with a bool, so a match is expected to leave it at 1 and a miss at 0.
    EXPECT_EQ(InstallState.MatchFound, c.expected_code != '\0') << label;
    EXPECT_EQ(InstallState.MatchedCode, c.expected_code != '\0' ? c.expected_code : 'x') << label;
  }
}

TEST(ToolbarMatchTest, FileThatCannotBeReadDoesNotMatch) {
  ScopedTempDir dir;
  fs::create_directories("supp/Folder.t");
  PrepareRun(kAllEnabled);
  for (const char* path : {"supp\\Missing.t", "supp\\Folder.t"}) {
    // Preset to 1 so the test shows that a missing file and a folder both clear it.
    InstallState.MatchFound = 1;
    MatchToolbarTarget(path);
    EXPECT_EQ(InstallState.MatchFound, 0) << path;
  }
}

TEST(ToolbarFormatTest, NamesThatMayNameAToolbarFile) {
  struct Case {
    std::string name;
    bool bare_file_name;    // a line of the toolbar list
    bool usable_menu_name;  // a new toolbar below supp
  };
  // A bare name is one component without forbidden characters and may still be empty, a dot file
  // or a device name. A usable menu name may span subfolders with either slash, but refuses empty
  // names, a leading dot, "..", a component that ends in a dot or a blank, device names (even with
  // an extension) and stream colons.
  const Case cases[] = {
      {"Drawing.t", true, true},
      {"", true, false},  // names the same on every platform from here on
      {".hidden.t", true, false},
      {"Sub\\Inner", false, true},
      {"Sub/Inner", false, true},
      {"\\lead", false, true},
      {"Sub\\", false, false},
      {".", false, false},
      {"sub.\\x", false, false},
      {"sub \\x", false, false},
      {"NUL", true, false},
      {"con", true, false},
      {"COM1.x", true, false},
      {"lpt9 .y", true, false},
      {"Aux\\x", false, false},
      {"COM10", true, true},
      {"COM\xB9", true, false},  // superscript digits make device names too
      {"lpt\xB2.t", true, false},
      {"Sub\\LPT\xB3", false, false},
      {"COM\xB5", true, true},
      {"Console", true, true},
      {"..", false, false},
      {"..\\x.t", false, false},
      {"a/../b", false, false},
      {"x.t:stream", false, false},
      {"a*b", false, false},
      {"a?b", false, false},
      {"a\"b", false, false},
      {"a<b>", false, false},
      {"a|b", false, false},
      {std::string("a\x01b"), false, false},
      {"tab\there", false, false},
      {"caf\xe9", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBareFileName(c.name), c.bare_file_name) << testing::PrintToString(c.name);
    EXPECT_EQ(IsUsableMenuName(c.name), c.usable_menu_name) << testing::PrintToString(c.name);
  }
}

// A listed name with '?' stands for a toolbar the listing could not name (no
// single-byte form, no short name): a toolbar that cannot be read.
TEST(ToolbarFormatTest, StandInsForNamesTheListingCouldNotGive) {
  // Only names that hold a '?' and neither a backslash nor a colon count as unnamed. An empty name
  // does not.
  const std::pair<std::string, bool> cases[] = {
      {"??.t", true},        {"a?b.t", true},     {"?", true},       {"Drawing.t", false},
      {"__~~~M2K.T", false}, {"a?b\\c.t", false}, {"a?:b.t", false}, {"", false},
  };
  for (const auto& [name, unnamed] : cases) {
    EXPECT_EQ(IsUnnamedFileName(name), unnamed) << name;
  }
}

TEST(ToolbarAppendTest, AppendsTheBlockUnlessThePackageIsMentioned) {
  struct Case {
    const char* what;
    std::string before;
    bool appended;
  };
  // The package name must appear within a single line and in the same letter case. Inside a longer
  // word it still counts, but split by a line end it does not.
  const Case cases[] = {
      {"ends with a line end", "# target=2\r\nhint=x\r\n", true},
      {"last line unterminated", "# target=2\r\nhint=x", true},
      {"mentioned on a line", "# target=2\r\ncommand=!Pkg\r\n", false},
      {"mentioned on line 1", "# target=2 Pkg\r\n", false},
      {"inside a longer word", "# target=2\r\ncommand=!MyPkgTools\r\n", false},
      {"only in another letter case", "# target=2\r\ncommand=!pkg\r\n", true},
      {"split by a line end", "# target=2\r\nPk\r\ng\r\n", true},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    WriteBytes("supp/T.t", c.before);
    PrepareRun(kAllEnabled);
    AppendPackageButton("supp\\T.t", '2');
    EXPECT_EQ(ReadBytes("supp/T.t"), c.appended ? c.before + kAppendedBlock : c.before) << c.what;
    // Code '2' sets TargetFound[0], and TargetHandled becomes 1 whether or not the block was
    // appended.
    EXPECT_EQ(InstallState.TargetFound[0], 1) << c.what;
    EXPECT_EQ(InstallState.TargetHandled, 1) << c.what;
    EXPECT_EQ(FailedFiles(), Paths{}) << c.what;
  }
}

// After a match, the scan for the package goes over the bytes the match read
// instead of reading the file again: it must find what a scan of the file
// finds, line by line, a CR before a line end not being part of the line.
TEST(ToolbarAppendTest, ScanOfTheBytesTheMatchReadFindsWhatTheFileScanFinds) {
  // The empty file, a file without a line end, a lone CR, CR CR LF and a 17 MiB file, each scanned
  // with the names "Pkg", "Pkg\r" and "", cover every way that line ends and size could make the
  // two scans differ.
  const std::string contents[] = {"",
                                  "Pkg",
                                  "# target=2\r\nPkg\r\n",
                                  "# target=2\r\nPkg\r",
                                  "# target=2\nxPkgx\n",
                                  "# target=2\r\nPk\r\ng\r\n",
                                  "# target=2\r\nPkg\r\r\n",
                                  "# target=2\r\n" + std::string(17 << 20, 'x') + "Pkg\r\n"};
  ScopedTempDir dir;
  for (const std::string package : {"Pkg", "Pkg\r", ""}) {
    for (const std::string& content : contents) {
      WriteBytes("supp/T.t", content);
      PrepareRun(kAllEnabled);
      // A fresh NumberedList, so the name under test is the only item and the one the scan looks
      // for.
      InstallState.ItemList = NumberedList();
      InstallState.ItemList.Append(package);
      const std::string label = testing::PrintToString(package + " in " + content.substr(0, 30));
      ASSERT_TRUE(ToolbarHasPackage("supp\\T.t")) << label;
      // Taken from a scan of the file itself, before MatchToolbarTarget has kept any bytes.
      const std::int32_t from_the_file = InstallState.PackageOnToolbar;
      MatchToolbarTarget("supp\\T.t");
      ASSERT_TRUE(ToolbarHasPackage("supp\\T.t")) << label;
      EXPECT_EQ(InstallState.PackageOnToolbar, from_the_file) << label;
      EXPECT_EQ(InstallState.ToolbarTextPath, "") << label << ": the bytes are used once only";
    }
  }
}

TEST(ToolbarAppendTest, FlagsFollowTheCodeWhateverHappensToTheFile) {
  struct Case {
    char code;
    std::array<std::int32_t, 4> found;
  };
  // Codes map to TargetFound indexes 0 to 3 as 2, 3, 4 and 6. Code '5' sets no flag, yet still
  // counts as handled.
  const Case cases[] = {
      {'2', {1, 0, 0, 0}}, {'3', {0, 1, 0, 0}}, {'4', {0, 0, 1, 0}},
      {'6', {0, 0, 0, 1}}, {'5', {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    WriteBytes("supp/T.t", "# target=x\r\n");
    PrepareRun(kAllEnabled);
    InstallState.ItemList = NumberedList();
    InstallState.ItemList.Append("");  // an empty package name is in every line
    AppendPackageButton("supp\\T.t", c.code);
    EXPECT_EQ(InstallState.TargetFound, c.found) << c.code;
    EXPECT_EQ(InstallState.TargetHandled, 1) << c.code;
    // An empty name is found on every line, so the file must stay as it was.
    EXPECT_EQ(ReadBytes("supp/T.t"), "# target=x\r\n") << c.code;
  }
}

TEST(ToolbarAppendTest, FileThatCannotBeScannedOrWrittenIsLeftAloneAndRecorded) {
  ScopedTempDir dir;
  WriteBytes("supp/ReadOnly.t", "# target=2\r\n");
  // The scratch folder's destructor adds write permission back, so these files can still be
  // removed.
  SetReadOnly("supp/ReadOnly.t", true);
  WriteBytes("supp/ReadOnlyWithPackage.t", "# target=2\r\ncommand=!Pkg\r\n");
  SetReadOnly("supp/ReadOnlyWithPackage.t", true);
  fs::create_directories("supp/Folder.t");
  PrepareRun(kAllEnabled);
  AppendPackageButton("supp\\ReadOnly.t", '2');
  AppendPackageButton("supp\\ReadOnlyWithPackage.t", '2');  // needs no change: no failure
  AppendPackageButton("supp\\Folder.t", '3');
  AppendPackageButton("supp\\Vanished.t", '4');
  EXPECT_EQ(ReadBytes("supp/ReadOnly.t"), "# target=2\r\n");
  EXPECT_TRUE(fs::is_empty("supp/Folder.t"));
  EXPECT_FALSE(fs::exists("supp/Vanished.t"));
  // The flags are set even for the folder and for the vanished file, which was given code '4'.
  // Index 3 stays 0 only because code '6' was never used.
  EXPECT_EQ(InstallState.TargetFound, (std::array<std::int32_t, 4>{1, 1, 1, 0}));
  EXPECT_EQ(FailedFiles(),
            (Paths{NotWritten("supp\\ReadOnly.t"), "Error reading File supp\\Folder.t",
                   "Error reading File supp\\Vanished.t"}));
}

TEST(ToolbarAppendTest, AppendFailingPartWayCutsTheFileBack) {
  ScopedTempDir dir;
  const std::string before = "# target=2\r\n" + std::string(1000, 'x') + "\r\n";
  WriteBytes("supp/T.t", before);
  PrepareRun(kAllEnabled);
  {
    // The block is 67 bytes, so only 20 of them fit. The scope ends the limit before the file is
    // read back and the folder removed.
    ScopedFileSizeLimit limit(before.size() + 20);  // room for part of the block only
    AppendPackageButton("supp\\T.t", '2');
  }
  EXPECT_EQ(ReadBytes("supp/T.t"), before);
  EXPECT_EQ(FailedFiles(), Paths{NotWritten("supp\\T.t")});
}

TEST(ToolbarCreateTest, NewFileHoldsTheTenLines) {
  ScopedTempDir dir;
  fs::create_directories("supp");
  PrepareRun(kAllEnabled, {"M2", "M3", "Tools", "M6"});
  CreateTargetToolbar('4');
  EXPECT_EQ(ReadBytes("supp/Tools.t"), NewToolbar('4', "Tools"));
  EXPECT_EQ(InstallState.TargetHandled, 1);
  // The path is recorded with backslashes, as the product names it.
  EXPECT_EQ(InstallState.ToolbarPath, "supp\\Tools.t");

  PrepareRun(kAllEnabled, {"M2", "M3", "M4", "M6"});  // an empty hint
  InstallState.HintText = "";
  CreateTargetToolbar('2');
  // An empty HintText still writes the hint line, with nothing after '='.
  EXPECT_TRUE(ReadBytes("supp/M2.t").ends_with("\r\nhint=\r\n"));
}

TEST(ToolbarCreateTest, OnlyEnabledTargetsGetAToolbar) {
  // Each of these answers disables target 3. Codes '5' and '\0' never name a target, so nothing is
  // written and TargetHandled stays 0.
  for (const std::string option : {"y", "N", "", "Y "}) {
    ScopedTempDir dir;
    fs::create_directories("supp");
    PrepareRun({"Y", option, "Y", "Y"});
    CreateTargetToolbar('3');
    CreateTargetToolbar('5');
    CreateTargetToolbar('\0');
    EXPECT_TRUE(fs::is_empty("supp")) << option;
    EXPECT_EQ(InstallState.TargetHandled, 0) << option;
  }
}

// A taken name moves on to "Tools (2)", "Tools (3)" and so on. A folder takes a name just as a
// file does, so target 3 skips to "(4)", and each later target counts on past the files made
// before it.
TEST(ToolbarCreateTest, ExistingFilesAreNeverOverwritten) {
  ScopedTempDir dir;
  WriteBytes("supp/Tools.t", "# target=9\r\nhost toolbar\r\n");
  fs::create_directories("supp/Tools (3).t");
  PrepareRun(kAllEnabled, {"Tools", "Tools", "Tools", "Tools"});
  for (const char code : {'2', '3', '4', '6'}) {
    CreateTargetToolbar(code);
  }
  EXPECT_EQ(ReadBytes("supp/Tools.t"), "# target=9\r\nhost toolbar\r\n");
  EXPECT_EQ(ReadBytes("supp/Tools (2).t"), NewToolbar('2', "Tools"));
  EXPECT_TRUE(fs::is_empty("supp/Tools (3).t"));
  EXPECT_EQ(ReadBytes("supp/Tools (4).t"), NewToolbar('3', "Tools"));
  EXPECT_EQ(ReadBytes("supp/Tools (5).t"), NewToolbar('4', "Tools"));
  EXPECT_EQ(ReadBytes("supp/Tools (6).t"), NewToolbar('6', "Tools"));
}

TEST(ToolbarCreateTest, MenuNameIsAPathInsideSuppOnly) {
  ScopedTempDir dir;
  fs::create_directories("supp/Sub");
  // "Missing\\Inner" fails because its folder is not created, and both names that climb out of
  // supp are refused. Each failure names "supp\\" plus the menu plus ".t" exactly as given.
  PrepareRun(kAllEnabled, {"Sub\\Inner", "Missing\\Inner", "..\\Outside", "a/../../Outside"});
  for (const char code : {'2', '3', '4', '6'}) {
    CreateTargetToolbar(code);
  }
  EXPECT_EQ(ReadBytes("supp/Sub/Inner.t"), NewToolbar('2', "Sub\\Inner"));
  EXPECT_EQ(ReadTree("supp").size(), 1u);
  // One entry for ".", because ReadTree lists only files and empty folders: supp/Sub/Inner.t is
  // all there is.
  EXPECT_EQ(ReadTree(".").size(), 1u) << "nothing may be written outside supp";
  EXPECT_EQ(InstallState.TargetHandled, 1);
  EXPECT_EQ(FailedFiles(),
            (Paths{NotWritten("supp\\Missing\\Inner.t"), NotWritten("supp\\..\\Outside.t"),
                   NotWritten("supp\\a/../../Outside.t")}));
}

TEST(ToolbarCreateTest, MenuNameWithACharacterWindowsRefusesWritesNothing) {
  ScopedTempDir dir;
  fs::create_directories("supp");
  WriteBytes("supp/Base.t", "# target=9\r\n");
  PrepareRun(kAllEnabled, {"Base.t:stream", "A*B", std::string("Tab\tName"), "Pipe|\"Quote\"?"});
  for (const char code : {'2', '3', '4', '6'}) {
    CreateTargetToolbar(code);
  }
  // Only supp/Base.t is left, so the ":stream" name did not write into a stream of Base.t or into
  // any new file.
  EXPECT_EQ(ReadTree("supp").size(), 1u);
  EXPECT_EQ(FailedFiles(),
            (Paths{NotWritten("supp\\Base.t:stream.t"), NotWritten("supp\\A*B.t"),
                   NotWritten("supp\\Tab\tName.t"), NotWritten("supp\\Pipe|\"Quote\"?.t")}));
}

TEST(ToolbarCreateTest, NewFileThatCannotBeWrittenWholeIsRemoved) {
  ScopedTempDir dir;
  fs::create_directories("supp");
  PrepareRun(kAllEnabled);
  {
    // 50 bytes is less than a new toolbar needs, so the write fails part-way and the partial file
    // must be removed.
    ScopedFileSizeLimit limit(50);
    CreateTargetToolbar('2');
  }
  EXPECT_TRUE(fs::is_empty("supp"));
  EXPECT_EQ(InstallState.TargetHandled, 1);
  EXPECT_EQ(FailedFiles(), Paths{NotWritten("supp\\M2.t")});
}
