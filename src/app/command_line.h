// The installer's command line, for unattended runs. Every word that is not
// one of these switches is ignored, so a caller that passes none, or other
// text, gets the ordinary attended run:
//
//   /quiet, /q               no message box is shown and nothing waits for the
//                            user; the run is otherwise the same
//   /log=<file>, /log:<file> every message shown, or that a quiet run would
//                            show, is appended to <file> (relative to the host
//                            folder, or absolute)
//   /uninstall=<package>,    the package is removed instead of installed (see
//   /uninstall:<package>     app/uninstall_run.h); without a name, or with an
//   /uninstall               empty one, it is the one the installation
//                            description names
//
// Switches are words of their own, in any letter case. Words are split at
// blanks and tabs as Windows splits a command line: a double quote starts or
// ends a part in which blanks belong to the word, and is itself dropped, so
// /log="C:\Logs\fenro install.log" names a file with a blank. A switch given
// twice counts once; of two logs, or two packages, the last one counts.
#ifndef FENRO_APP_COMMAND_LINE_H_
#define FENRO_APP_COMMAND_LINE_H_

#include <string>
#include <string_view>

struct RunOptions {
  bool quiet = false;
  std::string log_path;  // empty: no log
  bool uninstall = false;
  std::string uninstall_package;  // empty: the description's package
};

RunOptions ParseCommandLine(std::string_view command_line);

#endif  // FENRO_APP_COMMAND_LINE_H_
