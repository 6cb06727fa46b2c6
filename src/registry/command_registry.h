// The host's command registry "zrCommands" in the current directory.
//
// One entry per line: the command name, ",", the command text. The name is all
// text before the first comma; nothing else is interpreted (no quoting, no
// trimming). The installer registers each package item C of package P as
//   C,$load Fenro\P\C.zrm
// replacing, where it stands, the first entry read whose name equals C exactly,
// or else adding the entry after all others.
//
// The registry is read whole into InstallState.RegistryNames and RegistryLines,
// merged in memory and written back whole. The rewrite never exposes a partial
// file: the new registry goes to a scratch file beside it that replaces
// "zrCommands" in one atomic step only once it is complete. A registry that
// cannot be written, or whose content would not change, is left untouched.
#ifndef FENRO_REGISTRY_COMMAND_REGISTRY_H_
#define FENRO_REGISTRY_COMMAND_REGISTRY_H_

#include <string>

// Reads "zrCommands" into RegistryNames and RegistryLines, entries 1 to
// RegistryReadCount. Each name is read up to the next comma, across line ends,
// which then stay part of it; an empty name is dropped. Returns 0 when the file
// was read, -1 when it cannot be opened (RegistryReadCount stays 0).
int ReadCommandRegistry();

// Sets PackageName to ItemList entry 1, merges an entry for every non-empty
// item of ItemList 1 to ItemCount, and writes entries 1 to RegistryWriteCount
// back to "zrCommands". REQUIRES: ReadCommandRegistry has run. Without an
// ItemList entry 1 nothing is merged and the registry is not touched.
void WriteCommandRegistry();

// Merges the entry for one package item into RegistryLines: replaces entry
// `first_entry`, the first entry read whose name equals `item`, or appends the
// entry when that is 0 (EntryReplaced tells which). WriteCommandRegistry finds
// the first entries of all items in one pass over the names read, so merging
// never searches the registry once per item. REQUIRES: PackageName is set.
void MergeRegistryEntry(const std::string& item, std::int32_t first_entry);

#endif  // FENRO_REGISTRY_COMMAND_REGISTRY_H_
