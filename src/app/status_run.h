// The status run (the /status switch): tells whether a package is installed,
// for a deployment engine's detection rule, and changes nothing.
//
// The package is the one named (/status=<package>), else the one the
// installation description names. Its items are those its record holds and,
// when the description names the same package, the description's too (a new
// version's items count); its toolbars are those its record names. Where the
// description names the package, it is installed exactly when its install
// would change none of its registry lines and toolbars: the install's file
// work is previewed (its changes described, not made), as /whatif does.
// Otherwise it is installed when every item's registry line reads as the
// install writes it and every toolbar the record names holds the package's
// button; without a record, the lines of the install's form decide. It is not
// installed when none of its lines or buttons is there.
//
// It takes no lock (every file it reads is replaced whole, never changed in
// place) and shows no message box: one line "<package>: installed", "not
// installed" or "partly installed", then one line for each item line or
// toolbar missing or changed (or, where those are all there, each change the
// install would make), go to standard output and to the log.
//
// Exit status: 0 installed, 1 not installed at all, 2 partly installed, -1
// when the files needed cannot be read (named).
#ifndef FENRO_APP_STATUS_RUN_H_
#define FENRO_APP_STATUS_RUN_H_

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_report.h"

inline constexpr int kExitNotInstalled = 1;
inline constexpr int kExitPartlyInstalled = 2;

// What the status check found: its exit status and the text of its verdict
// ("<package>: installed" and a line for each thing missing); or, when it
// could not tell, the error message.
struct PackageStatus {
  int status = 0;
  std::string verdict;
  std::string error;
  std::string package;                  // as its record's folder names it
  std::string word;                     // "installed", "not installed", "partly installed"
  std::vector<ReportedChange> changes;  // the changes due that the verdict names
  std::vector<FailedFile> failures;     // the files those runs would fail on
};

// Checks the package the options name (or the description does), changing
// nothing and showing nothing.
PackageStatus CheckPackageStatus(const RunOptions& options);

// Runs the status check the options ask for, tells its verdict and returns
// the exit status; `report` gets what it found.
int RunStatus(const RunOptions& options, RunReport& report);

#endif  // FENRO_APP_STATUS_RUN_H_
