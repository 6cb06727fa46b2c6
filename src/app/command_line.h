// The installer's command line, for unattended runs. A switch is marked by
// "/", "-" or "--" (all the same) and named in any letter case:
//
//   /quiet, /q               no message box is shown and nothing waits for the
//                            user; the run is otherwise the same
//   /log=<file>, /log:<file> every message shown, or that a quiet run would
//                            show, is appended to <file> (relative to the host
//                            folder, or absolute)
//   /uninstall=<package>,    the package is removed instead of installed (see
//   /uninstall:<package>,    app/uninstall_run.h); without a name, or with an
//   /uninstall <package>,    empty one, it is the one the installation
//   /uninstall               description names
//   /status=<package>,       whether the package is installed is told, and
//   /status:<package>,       nothing is changed (see app/status_run.h);
//   /status <package>,       without a name, the one the installation
//   /status                  description names
//   /whatif                  the run (an install, or with /uninstall the
//                            removal) does all it would but change a host
//                            file, and reports what it would change
//   /?, /help                the switches are shown, and nothing else is done
//
// A word that is marked as a switch but is none is ignored and named (see
// RunOptions::ignored); other words are ignored, so a caller that passes none,
// or other text, gets the ordinary attended run. Words are split at blanks and
// tabs as Windows splits a command line: a double quote starts or ends a part
// in which blanks belong to the word, and is itself dropped, so
// /log="C:\Logs\fenro install.log" names a file with a blank. A switch given
// twice counts once; of two logs, or two packages, the last one counts.
#ifndef FENRO_APP_COMMAND_LINE_H_
#define FENRO_APP_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

struct RunOptions {
  bool quiet = false;
  std::string log_path;  // empty: no log
  bool uninstall = false;
  std::string uninstall_package;  // empty: the description's package
  bool status = false;
  std::string status_package;  // empty: the description's package
  bool whatif = false;
  bool help = false;
  std::vector<std::string> ignored;  // words marked as switches that are none
};

RunOptions ParseCommandLine(std::string_view command_line);

#endif  // FENRO_APP_COMMAND_LINE_H_
