// Toolbar installation: the package button on the toolbars of the targets the
// user enabled (TargetOption "Y"), over the fields of InstallState.
//
// The run hands every listed toolbar file to MatchToolbarTarget and, on a
// match, to AppendPackageButton; then, for every target with no matched file,
// it calls CreateTargetToolbar. Existing toolbar files are only ever appended
// to, never rewritten, and no existing file is ever overwritten by a new one.
// Nothing here shows a message: every toolbar file that should have been
// changed, or read, and could not be is recorded in FailedFiles, by the path
// the run knows it by, for the run to report; a toolbar that could not be read
// also sets ToolbarUnreadable.
#ifndef FENRO_TOOLBAR_TOOLBAR_H_
#define FENRO_TOOLBAR_TOOLBAR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "state/install_record.h"

// Sets MatchFound to 1, and MatchedCode to the code, when the last character of
// line 1 of the file at `path` is the code of an enabled target; else sets
// MatchFound to 0 and leaves MatchedCode alone. A file whose line 1 is empty,
// that is missing or that is no regular file does not match; a regular file
// that cannot be read (no permission, held by another program, a read error,
// too little memory) does not match either, and is recorded as failed to read.
// A file of a usual size is read whole into ToolbarText, for the scan of
// AppendPackageButton.
void MatchToolbarTarget(const std::string& path);

// Records that the target of `code` has a toolbar file (TargetFound) and that
// a toolbar was handled (TargetHandled), then appends the package button to
// the file, in one write, unless it mentions the package already. A file that
// cannot be scanned is recorded as failed to read, one whose append fails as
// failed to write; a failed append is cut back to the old length. The block
// appended goes to the toolbars of RunRecord.
void AppendPackageButton(const std::string& path, char code);

// For a toolbar that mentions the package already, read whole as `bytes`: when
// the package has a record, a button block the run would append that ends the
// file, or the whole of a new toolbar the run would make for `code`, goes to
// RunRecord as the run's own: an install stopped before it recorded them
// made them, and the record then holds them still.
void AdoptPackageButton(const std::string& path, char code, std::string_view bytes);

// Scans every line of the file for ItemList entry 1 and sets PackageOnToolbar:
// the lines of ToolbarText when MatchToolbarTarget has just read the file
// there (once only), else those read from the file. Returns false when the
// file cannot be opened or read to its end, with the reason in `why` where
// given; the result is then not to be trusted.
bool ToolbarHasPackage(const std::string& path, std::string* why = nullptr);

// For an enabled target of `code`, writes a new toolbar file named after the
// target's menu name, PromptList entry 10 + position. Does nothing for a code
// whose target is not enabled or that is no target code.
// REQUIRES: PromptList holds entries 10 to 13.
void CreateTargetToolbar(char code);

// Sets TargetHandled, then writes a new ten-line toolbar file for `code` at
// "supp\<menu name>.t", or, when something of that name exists, at the first
// free "supp\<menu name> (n).t" (n = 2, 3, ...); ToolbarPath names the file.
// A menu name that IsUsableMenuName refuses, or a file that cannot be created
// or written whole (it is removed again), is recorded as failed under
// "supp\<menu name>.t"; a file created goes to the toolbars of RunRecord.
void WriteNewToolbar(const std::string& menu_name, char code);

// --- Taking a package's buttons back (toolbar_removal.cpp) ------------------
// A toolbar is changed only when it still holds exactly what the install
// wrote, and replaced whole, provided nobody changed it since it was read
// (else it is read again). A toolbar that cannot be read or changed is
// recorded in FailedFiles and left as it was.

enum class [[nodiscard]] ToolbarTakeBack{
    kRemoved,    // the toolbar the install created is gone
    kCut,        // the package's button block was cut out of it: it is as before
    kCutAround,  // the block was cut out; what others added to the file stays
    kKept,       // it no longer holds what the install wrote; it stays as it is
    kAbsent,     // the file is gone already
    kFailed,     // it could not be read or changed; it is as it was
};

// Takes back one toolbar change of the record: a created toolbar that still
// holds exactly its bytes is removed; otherwise the block the install wrote,
// the last copy of it, is cut out. A toolbar the package made (`recorded`
// created it, or `made_by_package` says the record took it over) that is left
// a new toolbar without a button is removed; any other toolbar stays.
ToolbarTakeBack TakeBackToolbar(const RecordedToolbar& recorded, bool made_by_package);

enum class WholeToolbars {
  kRemoved,  // without a record: a toolbar that is exactly a new toolbar of the package goes
  kKept,     // with one: only the record says which toolbars the package made
};

// What RemoveRecognisedToolbars did.
struct RecognisedRemoval {
  std::int32_t buttons_cut = 0;
  std::int32_t toolbars_removed = 0;
};

// Every block of exactly the form an install appends for the package (any hint
// text) is cut out of the toolbars in supp, which stay whatever is left of
// them; a toolbar that is exactly a new toolbar of the package is removed as
// `whole_toolbars` says; the toolbars of `recorded`, which the record decides
// on, are left alone. Returns how many buttons it cut and toolbars it removed.
RecognisedRemoval RemoveRecognisedToolbars(const std::string& package,
                                           const std::vector<RecordedToolbar>& recorded,
                                           WholeToolbars whole_toolbars);

#endif  // FENRO_TOOLBAR_TOOLBAR_H_
