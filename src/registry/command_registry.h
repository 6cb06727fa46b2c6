// The host's command registry "zrCommands" in the current directory.
//
// One entry per line: the command name, ",", the command text. The name is all
// text before the first comma; nothing else is interpreted (no quoting, no
// trimming). The installer registers each package item C of package P as
//   C,$load Fenro\P\C.zrm
// replacing, where it stands, the first entry read whose name equals C exactly,
// or else adding the entry after all others.
//
// Every run makes one pass over the registry, a piece at a time: the install
// merges its lines (WriteCommandRegistry), the uninstall takes them back
// (TakeBackCommandRegistry), the status looks for them (FindPackageLines).
// Memory grows with the longest entry and with the package's lines, not with
// the registry. A rewrite never exposes a partial file: the new registry
// replaces "zrCommands" in one atomic step, and only once it is complete. A
// registry whose content would not change is left untouched.
// A registry that exists but cannot be read whole, or cannot be replaced, is
// reported to the caller, which stops the run.
#ifndef FENRO_REGISTRY_COMMAND_REGISTRY_H_
#define FENRO_REGISTRY_COMMAND_REGISTRY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "state/install_record.h"

enum class [[nodiscard]] RegistryRead{
    kRead = 0,         // the file was read whole
    kMissing = -1,     // there is no "zrCommands": the registry starts empty
    kUnreadable = -2,  // it exists but cannot be read whole (no permission, not a
                       // regular file, a read error, text of another kind, no
                       // memory for an entry); the reason is recorded
};

enum class [[nodiscard]] RegistryWrite{
    kDone,      // "zrCommands" is as the run must leave it: written, left untouched
                // when it held exactly these bytes already, or removed
    kChanged,   // another program changed it since it was read; it was not touched
    kFailed,    // it could not be replaced whole, and it is as it was
    kHeldBack,  // the caller's step before the new registry takes its place
                // failed: it is as it was
};

// The install's update of "zrCommands", streamed: sets PackageName to
// ItemList entry 1, reads the registry a piece at a time (`read` tells
// whether it was read, missing, or unreadable: no permission, not a regular
// file, a read error, no memory for an entry), merges an entry for every
// non-empty item of ItemList 1 to ItemCount as it goes, writes the new
// registry to a scratch file only from the first byte that differs, records
// in RunRecord the lines added and those replaced (with their earlier text),
// calls `before_commit` (when given; kHeldBack, the registry as it was, when it
// returns false), and puts the new registry in place of
// the file read (a link to it is kept, and the file it leads to replaced),
// provided nobody changed it meanwhile. Memory grows with the longest entry
// and with the items, not with the registry. kFailed without an ItemList
// entry 1, or when it could not be read or replaced (it is as it was).
RegistryWrite WriteCommandRegistry(RegistryRead& read, bool (*before_commit)() = nullptr);

// The registry line of the item `item` of `package`.
std::string PackageRegistryLine(std::string_view item, std::string_view package);

// Whether `line` is the registry line of the item `item` of `package`, the
// package's folder in any letter case (Windows reads the path so).
bool IsPackageRegistryLine(std::string_view line, std::string_view item, std::string_view package);

// Whether `line` is the registry line of the item `item` of some package:
// "<item>,$load Fenro\<package>\<item>.zrm" for a package name of one part.
bool IsAnyPackageRegistryLine(std::string_view line, std::string_view item);

// --- Taking a package's lines back (registry_removal.cpp) -----------------

enum class [[nodiscard]] LineTakeBack{
    kRemoved,   // the line the install added is gone
    kRestored,  // the line it replaced is back
    kKept,      // the line of that name changed since; it stays as it is
    kAbsent,    // no line of the install is left, or another package's line or
                // the earlier text stands there; nothing to do
    kPassedOn,  // the line lies below another package's line, whose record
                // takes over its earlier text; nothing to do here
};

// What the removal did to the registry.
struct RegistryTakeBack {
  RegistryRead read = RegistryRead::kRead;  // kUnreadable: nothing was done
  RegistryWrite written = RegistryWrite::kDone;
  std::vector<LineTakeBack> outcomes;  // one for each recorded line, in order
  std::vector<std::string> removed;    // the other lines of the package removed
};

// The removal's pass over "zrCommands". The recorded lines of a name (`lines`,
// the upper first) are matched with the entries of that name: where it has
// several lines and as many entries, place by place (an entry that no longer
// reads as written is the user's, or another package's that took the line
// over); otherwise those that read as one of them, one line with the first
// such entry, several from the lowest up, as the installs stacked them (a
// first look at the registry counts the entries). A matched entry is
// removed, or given back the line that stood before; otherwise the upper
// recorded line of a name of `held_below` is left to the other package's
// record. Every other entry that reads as an install of `package` writes a
// line is removed too: "<name>,$load Fenro\<package>\<name>.zrm" (the
// package in any letter case), those of an install that kept no record. A
// registry where nothing changes is left untouched; one the installs created
// (`created_by_install`) that is left without a line is removed.
RegistryTakeBack TakeBackCommandRegistry(const std::vector<RecordedLine>& lines,
                                         const std::unordered_set<std::string>& held_below,
                                         const std::string& package, bool created_by_install);

// --- What the registry holds of a package (registry_check.cpp) ------------

struct ItemLines {
  bool named = false;       // a line of the item's name is there
  bool as_written = false;  // one reads as the install writes it
};

struct PackageLines {
  std::vector<ItemLines> of_items;  // one for each item asked about, in order
  std::int32_t as_written = 0;      // lines of any name that read as the install writes them
};

// One pass over "zrCommands" for the lines an install of `package` writes
// for `items`; writes nothing.
RegistryRead FindPackageLines(const std::string& package, const std::vector<std::string>& items,
                              PackageLines& found);

#endif  // FENRO_REGISTRY_COMMAND_REGISTRY_H_
