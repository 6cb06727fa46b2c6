// Names as Windows judges them, the same on every platform, so that both
// programs accept and refuse the same names: which bytes a file name may hold,
// which names are devices, which names Windows keeps as given, and letter
// case, which Windows ignores for the ASCII letters. Names are single-byte
// text in the ANSI code page.
#ifndef FENRO_PLATFORM_WINDOWS_NAMES_H_
#define FENRO_PLATFORM_WINDOWS_NAMES_H_

#include <string>
#include <string_view>

// `text` with its ASCII letters upper-cased, every other byte as it is.
std::string UpperAscii(std::string_view text);

// `text` with its ASCII letters lower-cased, every other byte as it is.
std::string LowerAscii(std::string_view text);

// Whether Windows takes `one` and `other` for the same name: equal but for the
// letter case of ASCII letters.
bool SameNameIgnoringCase(std::string_view one, std::string_view other);

// Whether Windows allows `name` as the name of a file: no control character and
// none of \ / : * ? " < > |.
bool IsWindowsFileName(std::string_view name);

// Whether Windows takes a name for a device whatever the folder: the part
// before its first '.', trailing blanks dropped, is CON, PRN, AUX, NUL, the
// console's CONIN$ and CONOUT$, COM0 to COM9 or LPT0 to LPT9, or COM or LPT
// with a superscript 1, 2 or 3 (bytes B9, B2, B3), in any letter case.
bool IsWindowsDeviceName(std::string_view name);

// Whether the name of a file or folder is one Windows keeps as given: a
// Windows file name that is no device name, not "." or "..", and does not end
// in a dot or a blank (which Windows trims). Not for an empty name.
bool IsKeptAsGiven(std::string_view name);

#endif  // FENRO_PLATFORM_WINDOWS_NAMES_H_
