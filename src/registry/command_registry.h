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

// Sets PackageName to ItemList entry 1, merges an entry for every non-empty
// item of ItemList 1 to ItemCount, and writes entries 1 to RegistryWriteCount
// back to "zrCommands" (a link to it is kept, and the file it leads to
// replaced), provided it is still the file read.
// REQUIRES: ReadCommandRegistry has read the registry or found it missing.
// Without an ItemList entry 1 nothing is merged or written; returns kFailed.
RegistryWrite WriteCommandRegistry();

// Forgets the registry read and merged, for reading it anew: both registry
// lists hold entry 0 only, and the counters and RegistryStamp are back at
// their start.
void ForgetCommandRegistry();

// Merges the entry for one package item into RegistryLines: replaces entry
// `first_entry`, the first entry read whose name equals `item`, or appends the
// entry when that is 0. WriteCommandRegistry finds
// the first entries of all items in one pass over the names read, so merging
// never searches the registry once per item. REQUIRES: PackageName is set.
void MergeRegistryEntry(std::string_view item, std::int32_t first_entry);

#endif  // FENRO_REGISTRY_COMMAND_REGISTRY_H_
