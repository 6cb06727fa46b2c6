/*
 * Checks ParseCommandLine against tables of command lines and the RunOptions fields they must
 * give, then runs the built installer on a prepared scenario host to check help, unknown switches
 * and an unwritable log from end to end. The table tests feed one whole command-line string and
 * compare quiet, log_path, uninstall, status, whatif, help and ignored. The process tests snapshot
 * the host with ReadTree, run the installer, and compare trees, exit status and output. The last
 * test ties HelpText, SwitchSpellings and the two documentation pages to one another.
 */
#include "app/command_line.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "installer_process.h"
#include "scenario_host.h"
#include "test_support.h"

namespace fs = std::filesystem;

// Switch names match in any letter case, after "/", "-" or "--". A value follows "=" or ":", and
// quotes may wrap the whole word or only the value. A backslash before a quote keeps the quote,
// and a doubled backslash before a closing quote becomes one. The last /log wins, and "/log="
// gives an empty path. A longer word such as "/quieter" or "/logfile=" is not the switch.
TEST(CommandLineTest, SwitchesAsTheCasesShow) {
  struct Case {
    const char* command_line;
    bool quiet;
    std::string log_path;
  };
  const Case cases[] = {
      {"", false, ""},
      {"an-argument-to-ignore", false, ""},
      {"/quiet", true, ""},
      {"/Q", true, ""},
      {"  /QUIET\t", true, ""},
      {"x /q y", true, ""},
      {"/quiet /quiet", true, ""},
      {"/quieter /qq quiet", false, ""},
      {"-q", true, ""},
      {"--QUIET", true, ""},
      {"--log=a.log -q", true, "a.log"},
      {"\"/quiet\"", true, ""},
      {"/log=install.log", false, "install.log"},
      {"/LOG:C:\\Logs\\install.log /q", true, "C:\\Logs\\install.log"},
      {"/log=\"C:\\Logs\\fenro install.log\"", false, "C:\\Logs\\fenro install.log"},
      {"\"/log=logs\\a b.log\" /quiet", true, "logs\\a b.log"},
      {"/log=first.log /log=second.log", false, "second.log"},
      {"/log= /log", false, ""},
      {"/logfile=x.log", false, ""},
      {"/log=a\\\"b /q", true, "a\"b"},
      {"\"/log=C:\\Logs\\\\\" /q", true, "C:\\Logs\\"},
      {"/log=\\\\server\\share\\x.log", false, "\\\\server\\share\\x.log"},
  };
  for (const Case& test : cases) {
    const RunOptions options = ParseCommandLine(test.command_line);
    EXPECT_EQ(options.quiet, test.quiet) << test.command_line;
    EXPECT_EQ(options.log_path, test.log_path) << test.command_line;
  }
}

// Without "=" or ":", /uninstall takes its package from the next word unless that word is itself a
// switch, so "/uninstall /q" leaves the package empty. An empty value and a repeated switch follow
// the /log rules.
TEST(CommandLineTest, UninstallSwitchAsTheCasesShow) {
  struct Case {
    const char* command_line;
    bool uninstall;
    std::string package;
  };
  const Case cases[] = {
      {"", false, ""},
      {"/uninstall", true, ""},
      {"/UNINSTALL=GearKit /q", true, "GearKit"},
      {"/uninstall:\"Gear Kit\"", true, "Gear Kit"},
      {"/uninstall=", true, ""},
      {"/uninstall=A /uninstall=B", true, "B"},
      {"/uninstaller /remove uninstall", false, ""},
      {"/uninstall GearKit", true, "GearKit"},  // the name as the next word
      {"/uninstall \"Gear Kit\" /q", true, "Gear Kit"},
      {"/uninstall /q", true, ""},
      {"-uninstall=GearKit", true, "GearKit"},
      {"--Uninstall:GearKit", true, "GearKit"},
  };
  for (const Case& test : cases) {
    const RunOptions options = ParseCommandLine(test.command_line);
    EXPECT_EQ(options.uninstall, test.uninstall) << test.command_line;
    EXPECT_EQ(options.uninstall_package, test.package) << test.command_line;
  }
}

// /status reads its package by the same rules as /uninstall. "/statuses" and "/stat" are not
// /status, and each lands in ignored, giving two entries. No case here sets uninstall.
TEST(CommandLineTest, StatusSwitchAsTheCasesShow) {
  struct Case {
    const char* command_line;
    bool status;
    std::string package;
    std::size_t ignored;
  };
  const Case cases[] = {
      {"/status", true, "", 0},
      {"/STATUS=GearKit /q", true, "GearKit", 0},
      {"--status GearKit", true, "GearKit", 0},
      {"-status:\"Gear Kit\"", true, "Gear Kit", 0},
      {"/status /log=x.log", true, "", 0},
      {"/statuses /stat", false, "", 2},
  };
  for (const Case& test : cases) {
    const RunOptions options = ParseCommandLine(test.command_line);
    EXPECT_EQ(options.status, test.status) << test.command_line;
    EXPECT_EQ(options.status_package, test.package) << test.command_line;
    EXPECT_EQ(options.ignored.size(), test.ignored) << test.command_line;
    EXPECT_FALSE(options.uninstall) << test.command_line;
  }
}

// /whatif takes no value, so the word after it stays free: the last check shows /uninstall still
// getting GearKit. A word with no mark, or with extra characters, is not the switch.
TEST(CommandLineTest, WhatifSwitchAsTheCasesShow) {
  const std::pair<const char*, bool> cases[] = {
      {"/whatif", true},
      {"-WhatIf /q", true},
      {"--whatif /uninstall GearKit", true},
      {"/what-if /whatiff", false},
      {"whatif", false},
  };
  for (const auto& [command_line, whatif] : cases) {
    EXPECT_EQ(ParseCommandLine(command_line).whatif, whatif) << command_line;
  }
  EXPECT_EQ(ParseCommandLine("--whatif /uninstall GearKit").uninstall_package, "GearKit");
}

// ignored lists, in order, each word that carries a switch mark but matches no switch. Unmarked
// words such as "x" and "plain" are not listed. "/?" and "/help" set help instead, and a mark
// alone is not a switch.
TEST(CommandLineTest, WordsMarkedAsSwitchesThatAreNoneAreNamed) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"/unistall /silent x", {"/unistall", "/silent"}},
      {"-quiet2 --log /q plain", {"-quiet2", "--log"}},
      {"/? /help", {}},
      {"- -- /", {}},  // a mark alone is no switch
  };
  for (const auto& [command_line, ignored] : cases) {
    EXPECT_EQ(ParseCommandLine(command_line).ignored, ignored) << command_line;
  }
  EXPECT_TRUE(ParseCommandLine("/?").help);
  EXPECT_TRUE(ParseCommandLine("-HELP").help);
}

// The help shows, quiet too, and changes nothing; a word that is no switch is named on standard
// error and in the log, and the run goes on.
TEST(CommandLineTest, HelpChangesNothingAndAnUnknownSwitchIsNamed) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);
  const Tree before = ReadTree(host);

  // Every spelling of help, alone or with quiet on either side, must exit 0, print text that names
  // /uninstall, and leave the host exactly as it was.
  for (const std::vector<std::string>& asked :
       {std::vector<std::string>{"/?"}, {"/quiet", "/?"}, {"/help", "/q"}}) {
    const InstallerRun help = RunInstaller(host, RLIM_INFINITY, asked);

    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("/uninstall"), std::string::npos) << asked[0] << help.output;
    EXPECT_EQ(ReadTree(host), before);
  }

  // The shell redirects standard error and the log into files beside the host, since "../" is
  // relative to the host. Standard input comes from /dev/null, so no prompt can wait.
  const std::string command = "cd '" + host.string() + "' && " + FENRO_INSTALLER_PATH +
                              " /q /unistall /log=../log </dev/null >/dev/null 2>../errors";
  const int status = std::system(command.c_str());
  // The unknown switch does not stop the install: the exit status is 0 and the host ends as a
  // complete run leaves it.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadTree(host), ExpectedHostAfter(kCompleteRun));
  EXPECT_NE(ReadBytes(dir.path() / "errors").find("ignored: /unistall"), std::string::npos);
  // The log opens with a [Note] section, with CRLF line ends, that names the ignored word.
  EXPECT_TRUE(ReadBytes(dir.path() / "log").starts_with("[Note]\r\nignored: /unistall"));
}

TEST(CommandLineTest, LogThatCannotBeWrittenChangesNothingElse) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  PrepareScenarioHost(kCompleteRun, host);

  // The log's folder does not exist. The run must still print nothing, succeed, do the whole
  // install and not create that folder.
  const InstallerRun run = RunInstallerUnattended(
      host, {"/q", std::string("/log:").append((dir.path() / "no-folder/x.log").string())});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadTree(host), ExpectedHostAfter(kCompleteRun));
  EXPECT_FALSE(fs::exists(dir.path() / "no-folder"));
}

// The switches the table reads are the ones /help shows and the README and
// the user's guide list, every spelling of each.
TEST(CommandLineTest, HelpAndTheDocsListEverySpellingOfTheTable) {
  const std::string help = HelpText();
  for (const char* page : {"README.md", "docs/user-guide.md"}) {
    const std::string text = ReadBytes(std::filesystem::path(FENRO_SOURCE_DIR) / page);
    // A spelling added to the switch table fails here until both pages show it in backquotes and
    // the help text names it. Each spelling must also parse with nothing ignored.
    for (const std::string& spelling : SwitchSpellings()) {
      EXPECT_NE(text.find("`" + spelling + "`"), std::string::npos) << page << ": " << spelling;
      EXPECT_NE(help.find(spelling), std::string::npos) << spelling;
      EXPECT_TRUE(ParseCommandLine(spelling).ignored.empty()) << spelling;
    }
  }
}
