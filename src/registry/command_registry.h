// The host's command registry "zrCommands" in the current directory.
//
// One entry per line: the command name, ",", the command text. The name is all
// text before the first comma; nothing else is interpreted (no quoting, no
// trimming). The installer registers each package item C of package P as
//   C,$load Fenro\P\C.zrm
// replacing, where it stands, the first entry read whose name equals C exactly,
// or else adding the entry after all others.
//
// The registry is read whole, in one go, into one buffer that
// InstallState.RegistryNames and RegistryLines share, their entries being parts
// of it; merged in memory; and written back whole, compared with that buffer
// as it goes. The rewrite never exposes a partial file: the new registry
// replaces "zrCommands" in one atomic step, and only once it is complete. A
// registry whose content would not change is left untouched.
// A registry that exists but cannot be read whole, or cannot be replaced, is
// reported to the caller, which stops the run.
#ifndef FENRO_REGISTRY_COMMAND_REGISTRY_H_
#define FENRO_REGISTRY_COMMAND_REGISTRY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/install_record.h"

enum class RegistryRead {
  kRead = 0,         // the file was read whole
  kMissing = -1,     // there is no "zrCommands": the registry starts empty
  kUnreadable = -2,  // it exists but cannot be read whole (no permission, not a
                     // regular file, a read error, no memory for it)
};

// Reads "zrCommands" into RegistryNames and RegistryLines, entries 1 to
// RegistryReadCount, and its stamp into RegistryStamp. Each name is read up to
// the next comma, across line ends, which then stay part of it; an empty name
// is dropped. RegistryReadCount stays 0 unless the result is kRead.
RegistryRead ReadCommandRegistry();

enum class RegistryWrite {
  kWritten,  // "zrCommands" holds the merged entries (also when it held exactly
             // these bytes already and was left untouched)
  kChanged,  // another program changed it since it was read; it was not touched
  kFailed,   // it could not be replaced whole, and it is as it was
};

// Sets PackageName to ItemList entry 1 and merges an entry for every
// non-empty item of ItemList 1 to ItemCount into RegistryLines, entries 1 to
// RegistryWriteCount. False without an ItemList entry 1 or without the memory
// for it; nothing is to be written then.
// REQUIRES: ReadCommandRegistry has read the registry or found it missing.
bool MergeCommandRegistry();

// MergeCommandRegistry, then SaveCommandRegistry: writes the merged entries
// back to "zrCommands" (a link to it is kept, and the file it leads to
// replaced), provided it is still the file read. kFailed when the merge fails.
RegistryWrite WriteCommandRegistry();

// Writes RegistryLines 1 to RegistryWriteCount, all but those of at most one
// character, in the place of "zrCommands", provided it is still the file read
// (RegistryStamp); kWritten also when it held exactly these bytes already,
// kFailed also without the memory for it.
RegistryWrite SaveCommandRegistry();

// Removes "zrCommands", provided it is still the file read: kWritten when it
// is gone.
RegistryWrite RemoveCommandRegistry();

// Forgets the registry read and merged, for reading it anew: both registry
// lists hold entry 0 only, the counters and RegistryStamp are back at their
// start, and the run record holds no registry line.
void ForgetCommandRegistry();

// The registry line of the item `item` of `package`.
std::string PackageRegistryLine(std::string_view item, std::string_view package);

// Merges the entry for one package item into RegistryLines: replaces entry
// `first_entry`, the first entry read whose name equals `item`, or appends the
// entry when that is 0; an entry added, or one that changes the line it
// replaces, goes to the registry lines of RunRecord. WriteCommandRegistry finds
// the first entries of all items in one pass over the names read, so merging
// never searches the registry once per item. REQUIRES: PackageName is set.
void MergeRegistryEntry(std::string_view item, std::int32_t first_entry);

// --- Taking a package's lines back (registry_removal.cpp) -----------------
// Both work on the entries read, 1 to RegistryReadCount, and set
// RegistryWriteCount to it; an entry removed is emptied, which
// SaveCommandRegistry leaves out.

enum class LineTakeBack {
  kRemoved,   // the line the install added is gone
  kRestored,  // the line it replaced is back
  kKept,      // the line of that name changed since; it stays as it is
  kAbsent,    // no line of that name is left, or it reads as before the
              // install already; nothing to do
};

// For each recorded line, in order: the first entry read of its name, when it
// still reads exactly as the install wrote it, is removed, or given back the
// line that stood before.
std::vector<LineTakeBack> TakeBackRegistryLines(const std::vector<RecordedLine>& lines);

// Removes every entry read that reads exactly as an install of `package`
// writes a line, "<name>,$load Fenro\<package>\<name>.zrm", but for the names
// of `recorded`, which the record decides on; returns how many.
std::int32_t RemoveRecognisedLines(const std::string& package,
                                   const std::vector<RecordedLine>& recorded);

// Whether any entry up to RegistryWriteCount is still to be written.
bool RegistryHoldsALine();

#endif  // FENRO_REGISTRY_COMMAND_REGISTRY_H_
