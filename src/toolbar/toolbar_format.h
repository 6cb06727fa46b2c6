// The toolbar file format: the one place where it is fixed.
//
// A toolbar file is line-oriented text in the folder supp with the extension
// "t"; the host application owns it. The last character of line 1, the target
// line, is the file's target code. A button is five lines:
//   #ITEM <n>
//   ITEM=button
//   icon=<package>.bmp
//   command=!<package>
//   hint=<hint text>
// A file mentions the package when any of its lines contains the package name,
// byte for byte. The installer writes two things: a whole new toolbar file, and
// a button block appended at the end of an existing one. It never changes a
// line that is already there; an uninstall cuts out exactly what it wrote.
#ifndef FENRO_TOOLBAR_TOOLBAR_FORMAT_H_
#define FENRO_TOOLBAR_TOOLBAR_FORMAT_H_

#include <string>

// The path of a new toolbar file named after `menu_name`: "supp\<menu name>.t"
// for copy 1, "supp\<menu name> (<copy>).t" for later copies.
std::string NewToolbarPath(const std::string& menu_name, int copy);

// The target code of a toolbar file whose line 1 is `first_line`: its last
// character. False when the line is empty.
bool TargetCodeOf(const std::string& first_line, char& code);

// Whether one line of a toolbar file mentions the package.
bool MentionsPackage(std::string_view line, std::string_view package_name);

// Whether a line of the toolbar list names a file directly in supp: a Windows
// file name, and neither "." nor "..".
bool IsBareFileName(const std::string& name);

// Whether a line of the toolbar list stands for a file the listing could not
// name: a bare file name but for one or more '?' in place of characters the
// single-byte names cannot hold.
bool IsUnnamedFileName(const std::string& name);

// Whether a menu name can name a new toolbar file below supp, the same on
// every platform: every part of it between '\' or '/' is a Windows file name,
// none is ".." or a Windows device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM0 to COM9, LPT0 to LPT9 in any letter case, before a first '.' and
// trailing blanks),
// no folder part ends in '.' or a blank, and the last part is not empty and
// does not begin with '.', which would make the file a hidden one. So the file
// stays inside supp, no character is one Windows refuses (':' would name an
// alternate data stream of another file there), and a later run lists it.
// Empty folder parts ("\Tools") are allowed.
bool IsUsableMenuName(const std::string& menu_name);

// Whether two file names are the same to Windows, which ignores ASCII letter
// case.
bool SameFileName(std::string_view one, std::string_view other);

// The bytes of a new toolbar file, ten lines: target line, separator, menu
// line, "class=user", an empty line and the button as item 0.
std::string NewToolbarContent(const std::string& menu_name, char code,
                              const std::string& package_name, const std::string& hint_text);

// The bytes appended to an existing toolbar file: a line end alone (ending an
// unterminated last line, or else setting the block off by an empty line), then
// the button as item 50.
std::string AppendedBlock(const std::string& package_name, const std::string& hint_text);

// The button of a new toolbar file's bytes: its last five lines.
std::string_view ButtonOfNewToolbar(std::string_view content);

// Whether `bytes` are exactly those of a new toolbar file for the package,
// whatever its menu name, target code and hint text; with `any_case`, the
// package's name in any letter case.
bool IsNewToolbarFor(std::string_view bytes, const std::string& package_name,
                     bool any_case = false);

// The package a toolbar's bytes give their last button to: the text of the
// last line "command=!<package>"; empty when there is none.
std::string ButtonPackageOf(std::string_view bytes);

// Whether `bytes` are exactly a block AppendedBlock gives for the package (any
// hint text), the package's name in any letter case.
bool IsAppendedBlockFor(std::string_view bytes, const std::string& package_name);

// Whether `bytes` are exactly what is left of a new toolbar file without its
// button: the five lines before it, whatever the menu name and target code.
bool IsNewToolbarWithoutButton(std::string_view bytes);

// Whether a toolbar's bytes hold a button whose command is the package's: a
// line "command=!<package>" (the package not empty).
bool HoldsButtonOf(std::string_view bytes, std::string_view package);

// Whether a file name ends as the toolbar listing's "*.t" asks: ".t" in any
// letter case, as Windows matches it.
bool HasToolbarExtension(std::string_view name);

// Where the first block of the form AppendedBlock gives for the package, with
// any hint text, begins in `bytes` at or after `from`, and its `length`;
// npos when there is none.
std::size_t FindAppendedBlock(std::string_view bytes, const std::string& package_name,
                              std::size_t from, std::size_t& length);

#endif  // FENRO_TOOLBAR_TOOLBAR_FORMAT_H_
