// The uninstall run (the /uninstall switch): takes back what the installs of
// one package changed in the host folder, and keeps what others changed since.
//
// With the package's install record (app/record_file.h), every recorded change
// is taken back only where the file still holds exactly what the install
// wrote: a registry line added is removed, one replaced gets its earlier text
// back, a button block is cut out of its toolbar, a toolbar made for the
// package is removed; anything changed since stays as it is and is named in
// the closing message. Without a record, what an install of the package
// writes is recognised by its exact form and removed; lines it replaced
// cannot be restored then, and the closing message says so.
//
// The run reads no prompts: its messages are its own texts. It holds the lock
// of the host folder as an install does, changes every file whole or not at
// all, and returns 0 when everything was taken back or deliberately kept, -1
// after an error message naming every file that could not be changed; the
// record then keeps what is left to take back, for another run.
#ifndef FENRO_APP_UNINSTALL_RUN_H_
#define FENRO_APP_UNINSTALL_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_report.h"

// What a removal did: the counts its closing message gives, the changes it
// kept as others changed them since (one line each), and the registry lines
// it took back (for a preview and the report).
struct RemovalTally {
  std::int32_t removed_lines = 0;
  std::int32_t restored_lines = 0;
  std::int32_t removed_buttons = 0;
  std::int32_t removed_toolbars = 0;
  std::vector<std::string> kept;
  std::vector<RegistryLineChange> taken_back;

  bool RemovedAnything() const {
    return removed_lines + restored_lines + removed_buttons + removed_toolbars > 0 || !kept.empty();
  }
};

// Removes the package InstallState.PackageName names from the host folder,
// under its lock: true with what it did in `tally`, false with the error
// message in MessageText (the files it could not change named, the rest taken
// back, as `tally` says).
bool RemovePackage(RemovalTally& tally);

// What the removal of `package` would change, found by previewing it (its
// changes described instead of made, without the lock, as the status looks):
// each step of its plan and each file it would fail on. Empty when it would
// change nothing. The described changes are forgotten after it.
PreviewedRun ChangesTheRemovalWouldMake(const std::string& package);

// Runs the uninstall the options ask for and returns the exit status; what it
// did goes to `tally`.
int RunUninstall(const RunOptions& options, RemovalTally& tally);

#endif  // FENRO_APP_UNINSTALL_RUN_H_
