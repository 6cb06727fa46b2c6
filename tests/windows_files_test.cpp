// Files as Windows tools leave them: saved with a byte-order mark, passed
// through a text-mode writer twice (CR CR LF), or with lone LFs. Whatever the
// form, the run reads the same lines, makes the same host (its line ends
// aside), and keeps the bytes of every line it does not change.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "installer_process.h"
#include "scenario_host.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// `bytes` with every line end (an LF and the CRs before it) as `form`; with
// several forms, the lines take them in turn.
std::string WithLineEnds(const std::string& bytes, const std::vector<std::string>& forms) {
  std::string result;
  std::size_t line = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      continue;
    }
    if (bytes[i] == '\n') {
      result += forms[line++ % forms.size()];
    } else {
      result += bytes[i];
    }
  }
  return result;
}

// The tree with every line end as one LF.
Tree LinesOnly(Tree tree) {
  for (auto& [path, bytes] : tree) {
    bytes = WithLineEnds(bytes, {"\n"});
  }
  return tree;
}

const std::string kComplete =
    "[Installation complete]\nThe GearKit button is now on your toolbars.\n"
    "Press Enter to continue...\n";

}  // namespace

TEST(WindowsFilesTest, EveryLineEndFormGivesTheHostOfCrLf) {
  const std::pair<const char*, std::vector<std::string>> forms[] = {
      {"LF", {"\n"}},
      {"CR CR LF", {"\r\r\n"}},
      {"mixed", {"\r\n", "\n", "\r\r\n", "\r\r\r\n"}},
  };
  const Tree expected = LinesOnly(ExpectedHostAfter(kCompleteRun));
  for (const char* file : {"temp/Fenro_Installation.tmp", "temp/Fenro_Installer_Prompts.tmp",
                           "zrCommands", "supp/Drawing.t", "supp/Modeling.t"}) {
    for (const auto& [form, ends] : forms) {
      const std::string what = std::string(file) + " with " + form;
      ScopedTempDir dir;
      const fs::path host = dir.path() / "host";
      PrepareScenarioHost(kCompleteRun, host);
      const std::string before = WithLineEnds(ReadBytes(host / file), ends);
      WriteBytes(host / file, before);

      const InstallerRun run = RunInstaller(host);

      EXPECT_EQ(run.status, 0) << what;
      EXPECT_EQ(LastMessage(run.output), kComplete) << what;
      Tree after = ReadTree(host);
      EXPECT_EQ(LinesOnly(after), expected) << what;
      if (std::string(file) == "zrCommands" && std::string(form) == "CR CR LF") {
        // The lines the run does not change keep their line ends (a lone LF
        // is written as CR LF, as every line the run writes).
        const std::string kept = before.substr(0, before.find("GearDraw,"));
        EXPECT_TRUE(after["zrCommands"].starts_with(kept)) << what;
      }
    }
  }
}

// A byte-order mark at the start of the registry, a toolbar or an input is no
// part of the first line: the registry's first line is found and replaced in
// place, the mark kept where it stands; the toolbar's target is read.
TEST(WindowsFilesTest, ByteOrderMarkIsNoPartOfTheFirstLine) {
  const std::string mark = "\xEF\xBB\xBF";
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  const std::string registry = "GearKit,$load Fenro\\Old\\GearKit.zrm\r\nline,$line\r\n";
  WriteBytes(host / "zrCommands", mark + registry);
  for (const char* file :
       {"supp/Drawing.t", "temp/Fenro_Installation.tmp", "temp/Fenro_Installer_Prompts.tmp"}) {
    WriteBytes(host / file, mark + ReadBytes(host / file));
  }

  const InstallerRun run = RunInstaller(host);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(LastMessage(run.output), kComplete);
  EXPECT_EQ(ReadBytes(host / "zrCommands"),
            mark +
                "GearKit,$load Fenro\\GearKit\\GearKit.zrm\r\nline,$line\r\n"
                "GearDraw,$load Fenro\\GearKit\\GearDraw.zrm\r\n"
                "GearTable,$load Fenro\\GearKit\\GearTable.zrm\r\n");
  const Tree expected = ExpectedHostAfter(kCompleteRun);
  EXPECT_EQ(ReadBytes(host / "supp/Drawing.t"), mark + expected.at("supp/Drawing.t"));
  EXPECT_FALSE(fs::exists(host / "supp/Fenro Sheets (2).t"));

  // Taken back out, the registry is as it was, the mark where it stood.
  EXPECT_EQ(RunInstaller(host, RLIM_INFINITY, {"/uninstall"}).status, 0);
  EXPECT_EQ(ReadBytes(host / "zrCommands"), mark + registry);
}

// A CR that is no part of a line end, left in an item, the package name or a
// menu name, makes the input unusable, as a comma does: nothing is touched.
TEST(WindowsFilesTest, CarriageReturnInsideANameIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    const char* file;
    std::string from;
    std::string to;
    std::string message;
  };
  const Case cases[] = {
      {"an item", "temp/Fenro_Installation.tmp", "GearDraw\r\n", "Gear\rDraw\r\n",
       "Could not find the installation description \"Fenro_Installation.tmp\""},
      {"the package", "temp/Fenro_Installation.tmp", "[items]\r\nGearKit\r\n",
       "[items]\r\nGear\rKit\r\n",
       "Could not find the installation description \"Fenro_Installation.tmp\""},
      {"a menu name", "temp/Fenro_Installer_Prompts.tmp", "Fenro Sheets\r\n", "Fenro\rSheets\r\n",
       "Error opening File Fenro_Installer_Prompts.tmp"},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    std::string bytes = ReadBytes(host / test.file);
    ASSERT_NE(bytes.find(test.from), std::string::npos) << test.what;
    bytes.replace(bytes.find(test.from), test.from.size(), test.to);
    WriteBytes(host / test.file, bytes);
    const Tree before = ReadTree(host);

    const InstallerRun run = RunInstaller(host);

    EXPECT_EQ(run.status, 255) << test.what;
    EXPECT_NE(run.output.find(test.message), std::string::npos) << test.what << run.output;
    EXPECT_EQ(ReadTree(host), before) << test.what;
  }
}

namespace {

// The single-byte text `bytes` saved as another kind of text.
std::string Utf16(const std::string& bytes, bool big_endian, bool mark) {
  std::string wide = mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (const char c : bytes) {
    wide += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return wide;
}

std::string CarriageReturnsAlone(std::string bytes) {
  std::erase(bytes, '\n');
  return bytes;
}

}  // namespace

// Text of another kind than the program's single-byte lines, in the registry,
// a toolbar, the description, the prompts or the record: UTF-16 (Notepad's
// "Unicode", either byte order, with or without its mark) and lines ended by
// CR alone are refused before anything changes, the file named with why (a
// toolbar among the files that could not be read, never taken for one of no
// target); UTF-8 with its mark is read as any file.
TEST(WindowsFilesTest, TextOfAnotherKindIsRefusedBeforeAnythingChanges) {
  struct Encoding {
    const char* what;
    std::string (*save)(const std::string& bytes);
    const char* reason;  // in the run's reason line; none for text that is read
  };
  const Encoding encodings[] = {
      {"UTF-16 LE with its mark", [](const std::string& b) { return Utf16(b, false, true); },
       "UTF-16 text; it must be saved as ANSI or UTF-8"},
      {"UTF-16 LE", [](const std::string& b) { return Utf16(b, false, false); },
       "UTF-16 text; it must be saved as ANSI or UTF-8"},
      {"UTF-16 BE with its mark", [](const std::string& b) { return Utf16(b, true, true); },
       "UTF-16 text; it must be saved as ANSI or UTF-8"},
      {"UTF-16 BE", [](const std::string& b) { return Utf16(b, true, false); },
       "UTF-16 text; it must be saved as ANSI or UTF-8"},
      // The first character Cyrillic (U+0427): no NUL beside it.
      {"UTF-16 LE beginning in Cyrillic",
       [](const std::string& b) { return "\x27\x04" + Utf16(b, false, false); },
       "UTF-16 text; it must be saved as ANSI or UTF-8"},
      {"UTF-16 BE beginning in Cyrillic",
       [](const std::string& b) { return "\x04\x27" + Utf16(b, true, false); },
       "UTF-16 text; it must be saved as ANSI or UTF-8"},
      {"CR alone", [](const std::string& b) { return CarriageReturnsAlone(b); },
       "its lines end in CR alone; it must be saved with CR LF line ends"},
      {"UTF-8 with its mark", [](const std::string& b) { return "\xEF\xBB\xBF" + b; }, nullptr},
  };
  struct File {
    const char* path;
    const char* message;   // the run's last message names the file so
    bool installed_first;  // the file is the record: the package is installed, then removed
  };
  const File files[] = {
      {"zrCommands", "Error reading File zrCommands", false},
      {"supp/Drawing.t", "Error reading File supp\\Drawing.t", false},
      {"temp/Fenro_Installation.tmp", "Error reading File temp\\Fenro_Installation.tmp", false},
      {"temp/Fenro_Installer_Prompts.tmp", "Error opening File Fenro_Installer_Prompts.tmp", false},
      {"Fenro/GearKit/Fenro_Installed.txt",
       "Error reading File Fenro\\GearKit\\Fenro_Installed.txt", true},
  };
  for (const File& file : files) {
    for (const Encoding& encoding : encodings) {
      const std::string what = std::string(file.path) + " in " + encoding.what;
      ScopedTempDir dir;
      const fs::path host = dir.path() / "host";
      PrepareScenarioHost(kCompleteRun, host);
      if (file.installed_first) {
        ASSERT_EQ(RunInstaller(host, RLIM_INFINITY, {"/quiet"}).status, 0) << what;
      }
      WriteBytes(host / file.path, encoding.save(ReadBytes(host / file.path)));
      const Tree before = ReadTree(host);
      const std::string command = "cd '" + host.string() + "' && " + FENRO_INSTALLER_PATH +
                                  (file.installed_first ? " /uninstall" : "") +
                                  " </dev/null >../output 2>../errors";

      const int status = std::system(command.c_str());

      const std::string output = ReadBytes(dir.path() / "output");
      const std::string errors = ReadBytes(dir.path() / "errors");
      if (encoding.reason == nullptr) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << output;
        continue;
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << what;
      EXPECT_NE(LastMessage(output).find(file.message), std::string::npos) << what << output;
      EXPECT_NE(errors.find(encoding.reason), std::string::npos) << what << errors;
      std::string named = file.path;
      std::replace(named.begin(), named.end(), '/', '\\');
      EXPECT_EQ(errors.find(named + ": " + named), std::string::npos) << what << errors;
      Tree after = ReadTree(host);
      if (std::string(file.path) == "supp/Drawing.t") {
        // The other toolbars get their buttons; this one stays as it was, and
        // no toolbar is made for a target it may be.
        EXPECT_EQ(after.at(file.path), before.at(file.path)) << what;
        EXPECT_EQ(after.count("supp/Fenro Drawing.t") + after.count("supp/Fenro Sheets.t"), 0u)
            << what;
        continue;
      }
      EXPECT_EQ(after, before) << what;
    }
  }
}

// Log names as Windows takes them: NUL (any letter case, with or without a
// colon after it) is no log at all; another device name is refused on
// standard error and the run goes on; a name ending in dots or blanks is the
// name Windows trims it to.
TEST(WindowsFilesTest, LogNamesAreJudgedAsWindowsTakesThem) {
  struct Case {
    const char* log;
    const char* written;  // the file that holds the log after the run; none when null
    bool said;            // standard error says the log cannot be written
  };
  const Case cases[] = {
      {"NUL", nullptr, false},        {"nul.log", nullptr, false},
      {"CON", nullptr, true},         {"com1", nullptr, true},
      {"LPT\xB2", nullptr, true},     {"install.log. .", "install.log", false},
      {"zrCommands.", nullptr, true}, {"NUL:", nullptr, false},
      {"CON:", nullptr, true},        {"COM1:", nullptr, true},
      {"CONOUT$", nullptr, true},     {"conin$", nullptr, true},
  };
  for (const Case& test : cases) {
    ScopedTempDir dir;
    const fs::path host = dir.path() / "host";
    PrepareScenarioHost(kCompleteRun, host);
    const std::string command = "cd '" + host.string() + "' && " + FENRO_INSTALLER_PATH +
                                " /q '/log=" + test.log + "' </dev/null >/dev/null 2>../errors";

    const int status = std::system(command.c_str());

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test.log;
    Tree expected = ExpectedHostAfter(kCompleteRun);
    if (test.written != nullptr) {
      const std::string log = ReadBytes(host / test.written);
      EXPECT_TRUE(log.starts_with("[Fenro Installer - Welcome]\r\n")) << test.log << log;
      EXPECT_NE(log.find("[Installation complete]"), std::string::npos) << test.log;
      expected[test.written] = log;
    }
    EXPECT_EQ(ReadTree(host), expected) << test.log;
    EXPECT_EQ(ReadBytes(dir.path() / "errors").find("cannot write the log") != std::string::npos,
              test.said)
        << test.log;
  }
}
