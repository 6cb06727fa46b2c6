// The installer's command line, for unattended runs. A switch is marked by
// "/", "-" or "--" (all the same) and named in any letter case. The switches
// the installer knows, their spellings and what each does are the table
// kSwitches (command_line.cpp), which both reads the command line and writes
// the /help text; the README and the user's guide list the same spellings (a
// test holds them to it).
//
// A word that is marked as a switch but is none is ignored and named (see
// RunOptions::ignored); other words are ignored, so a caller that passes none,
// or other text, gets the ordinary attended run. Words are split at blanks and
// tabs as Windows splits a command line: a double quote starts or ends a part
// in which blanks belong to the word, and is itself dropped, so
// /log="C:\Logs\fenro install.log" names a file with a blank. A switch given
// twice counts once; of two logs, or two packages, the last one counts. A
// package switch without a name, or with an empty one, takes the one the
// installation description names.
#ifndef FENRO_APP_COMMAND_LINE_H_
#define FENRO_APP_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

struct RunOptions {
  bool quiet = false;
  std::string log_path;     // empty: no log
  std::string report_path;  // empty: no report
  bool uninstall = false;
  std::string uninstall_package;  // empty: the description's package
  bool status = false;
  std::string status_package;  // empty: the description's package
  bool whatif = false;
  bool help = false;
  std::vector<std::string> ignored;  // words marked as switches that are none
};

RunOptions ParseCommandLine(std::string_view command_line);

// What /? and /help show: the switches, one line each, from the table.
std::string HelpText();

// Every spelling of every switch ("/quiet", "/log=<file>", "/uninstall <package>", ...).
std::vector<std::string> SwitchSpellings();

#endif  // FENRO_APP_COMMAND_LINE_H_
