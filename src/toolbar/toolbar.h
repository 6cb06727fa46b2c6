// Toolbar installation: the package button on the toolbars of the targets the
// user enabled (TargetOption "Y"), over the fields of InstallState.
//
// The run hands every listed toolbar file to MatchToolbarTarget and, on a
// match, to AppendPackageButton; then, for every target with no matched file,
// it calls CreateTargetToolbar. Existing toolbar files are only ever appended
// to, never rewritten, and no existing file is ever overwritten by a new one.
// Nothing here shows a message: a file that cannot be read or written is
// passed over.
#ifndef FENRO_TOOLBAR_TOOLBAR_H_
#define FENRO_TOOLBAR_TOOLBAR_H_

#include <string>

// Sets MatchFound to 1, and MatchedCode to the code, when the last character of
// line 1 of the file at `path` is the code of an enabled target; else sets
// MatchFound to 0 and leaves MatchedCode alone. A file whose line 1 is empty,
// or that cannot be opened or read, does not match. Reads nothing else.
void MatchToolbarTarget(const std::string& path);

// Records that the target of `code` has a toolbar file (TargetFound) and that
// a toolbar was handled (TargetHandled), then appends the package button to
// the file unless it mentions the package already. When the append fails part
// way, the file is cut back to its old length.
void AppendPackageButton(const std::string& path, char code);

// Scans every line of the file for ItemList entry 1 and sets PackageOnToolbar.
// Returns false when the file cannot be opened or read to its end; the result
// is then not to be trusted.
bool ToolbarHasPackage(const std::string& path);

// For an enabled target of `code`, writes a new toolbar file named after the
// target's menu name, PromptList entry 10 + position. Does nothing for a code
// whose target is not enabled or that is no target code.
// REQUIRES: PromptList holds entries 10 to 13.
void CreateTargetToolbar(char code);

// Sets TargetHandled, then writes a new ten-line toolbar file for `code` at
// "supp\<menu name>.t", or, when something of that name exists, at the first
// free "supp\<menu name> (n).t" (n = 2, 3, ...); ToolbarPath names the file.
// No file is written for a menu name with a ".." segment, or where the file
// cannot be created; a file that cannot be written whole is removed again.
void WriteNewToolbar(const std::string& menu_name, char code);

#endif  // FENRO_TOOLBAR_TOOLBAR_H_
