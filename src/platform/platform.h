// The platform seam: the few services the installer takes from the operating
// system, as plain functions. One body per platform is chosen at link time
// (platform_posix.cpp or platform_win32.cpp); a test may link its own. The
// command interpreter (shell.cpp) is the same on every platform and is built
// on the file operations below.
//
// Paths are given as the installer writes them, relative to the current
// directory with '\' between folders; each body turns them into the platform's
// own form where it hands them to the file system.
//
// Every file operation works on whole files and says whether it worked; a
// failure leaves the file as it was. Nothing here shows a message or throws.
// An operation that can fail takes an optional `why`, which on a failure
// receives the reason when it holds none yet: the call and the system's own
// text and code ("rename(/host/zrCommands): Permission denied (errno 13)"), or
// the guard's refusal ("/host/supp/X.t: refused: a file with other names").
// Only regular files are read or written: a folder, a device, a pipe or a
// socket counts as a file that cannot be used, and no open ever waits. A
// read-only file (no write permission at all, the Windows read-only attribute)
// is never written, even by a privileged user.
//
// The host folder is the current directory. Files may be read from anywhere,
// but every change to a file passes the one guard of host_guard.h before it is
// made, on folders the body holds open from the host down (so a folder swapped
// for a link meanwhile changes nothing): nothing outside the host folder is ever written, created,
// truncated or removed, no link planted by another user and no file with other names is written
// through, and a removal removes a name, never what a link leads to. An operation the guard refuses
// fails without touching anything.
#ifndef FENRO_PLATFORM_PLATFORM_H_
#define FENRO_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_guard.h"
#include "platform/windows_names.h"

// The line end of every text file the installer reads and writes on disk. The
// line layer (state/text_lines.h) translates to and from it; the listing and
// the registry writer, which handle lines as bytes, use it as it is.
inline constexpr char kLineEnd[] = "\r\n";

// What a scratch file's name adds to the name of the file it will replace or
// become. Only the installer makes such files.
inline constexpr char kScratchSuffix[] = ".fenro-scratch";

// The size of the pieces files are read and written in.
inline constexpr std::size_t kFilePieceSize = std::size_t{1} << 20;

// --- Entry -------------------------------------------------------------------
// The installer's entry function. On Windows the C runtime calls it; elsewhere
// the platform's main() calls it with null and zero arguments. Its result is
// the process exit status.
#if defined(_WIN32)
struct HINSTANCE__;
using InstanceHandle = HINSTANCE__*;
#define FENRO_ENTRY_CALL __stdcall
#else
using InstanceHandle = void*;
#define FENRO_ENTRY_CALL
#endif
extern "C" int FENRO_ENTRY_CALL WinMain(InstanceHandle instance, InstanceHandle previous_instance,
                                        char* command_line, int show_state);

// Limits where the process loads libraries from to the system's own folder, so
// that a library placed in the host folder (which others may write to) or
// beside the program is never loaded into the run. WinMain calls it first,
// before any message. Nothing on POSIX, whose loader never searches the
// current folder.
void LoadLibrariesFromSystemOnly();

// --- User and command interpreter --------------------------------------------
// Shows `text` under `caption` with a single OK acknowledgement and returns once
// the user has given it.
void ShowMessage(const std::string& text, const std::string& caption);

// How ShowMessage's box lays text out, for fitting a text to the screen
// (app/box_text.h): the width of a piece of text as the box draws it, in the
// platform's own units; the width at which the box breaks a line at its
// blanks (a piece without a blank wider than that widens the box); and how
// many rows of text a box may hold with its OK button still on the screen.
// Without a width, the box draws a character of the text each as wide and
// never wraps (POSIX: lines on standard output). A text is cut only between
// its characters: how many bytes the character a text starts with takes in
// the system's code page (a double-byte one); without it, as UTF-8.
struct BoxLayout {
  std::function<int(std::string_view)> width;
  int wrap_width = 0;
  std::size_t rows = SIZE_MAX;
  std::function<std::size_t(std::string_view)> character_length;
};
BoxLayout LayoutOfBoxes();

// The run's text in the system's code page (names, registry lines, messages)
// as UTF-8, for a report a program reads. A byte that is no character of the
// code page comes as the UTF-8 form of a lone surrogate, U+DC00 plus the byte,
// which the report writes escaped. On POSIX names are bytes: the text as it is.
std::string TextAsUtf8(std::string_view text);

// Carries out one command line of the two forms the installer gives and
// returns its exit code: 0 when the command did all its work, non-zero
// otherwise (the reason goes to `why`, or without one to standard error):
//   dir <folder>\<pattern> /b > <file>   writes the bare names of the matching
//                                        entries, one per CR LF line, as <file>
//   del <name> /q/f                      removes the matching files, hidden,
//                                        system and read-only ones included;
//                                        none matching is no error
// No interpreter process is started. A listing lists an entry the platform
// cannot name (FolderEntry::named) by its stand-in with '?', and so an entry
// whose name is no Windows file name, a '?' for each byte Windows does not
// allow. Defined in shell.cpp.
[[nodiscard]] int RunShellCommand(const std::string& command, std::string* why = nullptr);

// --- Reading -----------------------------------------------------------------
enum class [[nodiscard]] ReadResult{
    kRead,      // the file is open for reading
    kMissing,   // nothing of that name exists
    kNotAFile,  // it exists but is a folder, a device, a pipe or a socket
    kFailed,    // a regular file that cannot be read: no permission, held by another program
};

// Which file a path held and in what state: equal stamps mean nobody changed
// the file in between. The stamp of a missing file is all zeros.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;  // the last change of content or attributes
  bool operator==(const FileStamp&) const = default;
};

// A regular file open for reading in pieces.
struct ReadHandle {
  std::intptr_t handle = -1;
  std::uint64_t size_at_open = 0;  // where the body knows it from the open
};

// Opens the regular file at `path` for reading in pieces; `stamp`, when given,
// receives its stamp. `file` is open only on kRead. A read error part way shows
// in ReadPiece.
ReadResult OpenForReading(const std::string& path, ReadHandle& file, FileStamp* stamp = nullptr,
                          std::string* why = nullptr);

// Reads `size` bytes of an open file into `into`, or as many as there are
// before the end of the data. Returns the number of bytes read, which is less
// than `size` only where the data ended (0 at its end), or -1 on a read error.
// So a reader that got less than it asked for has reached the end without
// asking again.
[[nodiscard]] std::int64_t ReadPiece(const ReadHandle& file, char* into, std::size_t size,
                                     std::string* why = nullptr);

// The size of an open file, without the rest of its stamp (which some systems
// are slow to tell): as the open found it where the body asked then, else
// now; 0 when it cannot be told. A reader reads to the end whatever it says.
std::uint64_t SizeOfOpenFile(const ReadHandle& file);

// Closes a file opened by OpenForReading (nothing for one that is not open).
void CloseForReading(ReadHandle& file);

// Closes a file opened by OpenForReading whose name another file has taken
// (a replacement): its last close frees all the system cached of it, some
// milliseconds for every hundred megabytes. Where the system allows, a large
// file's close runs beside the rest of the run.
void CloseReplacedForReading(ReadHandle& file);

// A block of `size` bytes (at least 1) to hold a whole file's content, or null
// when that much memory cannot be had. Where the system offers it, a large
// block lies in large pages, in which a file of many megabytes is read and
// scanned several times faster than in small ones.
char* ReserveFileMemory(std::size_t size);

// Gives back a block from ReserveFileMemory of that size.
void ReleaseFileMemory(char* block, std::size_t size);

struct FolderEntry {
  std::string name;
  bool is_folder = false;
  // Whether `name` opens the entry. Where the file system's names are wider
  // than the installer's single-byte ones (Windows), a name the ANSI code page
  // cannot hold is given by its short (8.3) name; without one, `name` is a
  // stand-in with '?' for what the code page lacks, and this is false. A name
  // Windows does not allow (IsWindowsFileName; Wine shows a Linux folder's)
  // is given as it is, a '?' for what the code page lacks, never by a short
  // name: no Windows name, it is judged as such wherever it is met.
  bool named = true;
};

enum class HiddenEntries {
  kLeftOut,  // as a listing shows a folder: hidden entries are not listed
  kListed,   // every entry, hidden ones too (a removal by name reaches them)
};

// Appends the entries of `folder` to `entries`, "." and ".." aside, in no
// particular order; hidden entries (on Windows hidden and system entries,
// elsewhere names beginning with '.') only when `hidden` is kListed. A folder
// that does not exist, or is no folder, has no entries. Returns false when the
// folder exists but cannot be read whole.
[[nodiscard]] bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries,
                              HiddenEntries hidden = HiddenEntries::kLeftOut);

// What is at `path` now, for the guard (host_guard.h) and for telling whether
// two paths lead to the same file.
PathFacts LookAtPath(const std::string& path);

// --- Writing -----------------------------------------------------------------
enum class [[nodiscard]] ReplaceResult{
    kReplaced,   // the file now holds `bytes`
    kUnchanged,  // the file held exactly `bytes` already and was not touched
    kChanged,    // the file is no longer the one expected; it was not touched
    kFailed,     // the file is as it was
};

enum class LinkHandling {
  kKeepLink,     // a link stays, and the file it leads to is replaced
  kReplaceLink,  // a link is itself replaced by the new file
};

// Puts `bytes` in the place of the file at `path`: FileReplacement with one
// write. Defined in replacement.cpp.
ReplaceResult ReplaceFileContent(const std::string& path, std::string_view bytes,
                                 LinkHandling links, const FileStamp* expected = nullptr,
                                 std::string* why = nullptr);

// Puts new content, written in pieces, in the place of the file at `path`,
// creating it when missing, in one atomic step: the pieces go to a scratch file
// beside it (named after it with ".fenro-scratch" added, readable by the run's
// user alone until it takes the file's place) while they are
// compared with its present content; Commit flushes the scratch file to disk
// and renames it over the file. A file that already holds exactly the new
// content is left untouched, read-only or not. With `expected`, the file must
// still have that stamp just before the rename. The replacement keeps the
// permission bits, and the owner and group where the process may set them, but
// never a set-user-ID or set-group-ID bit; a file made anew gets the usual
// permission bits of a new file and, in a privileged run, the owner and group
// of its folder. A scratch file left by an earlier,
// interrupted replacement is removed first; a replacement not committed
// removes its own, and none is left behind on failure.
class FileReplacement {
 public:
  FileReplacement(const std::string& path, LinkHandling links);

  // The same, for a caller that holds the file's present content: the new
  // content is compared with `present` (which must stay valid until Commit)
  // instead of the file, and the scratch file is made only once they differ.
  // Commit then needs the stamp the caller read `present` with, to tell
  // kUnchanged from kChanged.
  FileReplacement(const std::string& path, LinkHandling links, std::string_view present);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // For a caller that reads the present content itself, a window of it at a
  // time (`offset` bytes into the file): the new content is compared with the
  // window in place of `present`. Each window takes the place of the one
  // before and must cover the bytes the caller writes next while they may
  // still equal the file's; at the first byte that differs, what matched
  // before the window is copied to the scratch file from the file itself.
  // Commit needs the stamp of the file the caller read, as for `present`.
  void Present(std::string_view window, std::uint64_t offset);

  // Adds `bytes` to the new content.
  void Write(std::string_view bytes);

  // For a file the run does not read again: while changes are described
  // only, its new content is not held (a read of it in the same run fails),
  // so that a preview's memory does not grow with the file.
  void NotReadAgain();

  // Ends the new content and puts it in place. Call at most once.
  ReplaceResult Commit(const FileStamp* expected = nullptr, std::string* why = nullptr);

 private:
  struct State;  // the platform's own
  State* state_;
};

enum class [[nodiscard]] RemoveResult{
    kRemoved,  // the file is gone
    kChanged,  // the file is not the one expected any more (or none); it was not touched
    kFailed,   // it could not be removed, and it is as it was
};

// What a replacement or a removal came to, for a caller that treats both
// alike: done (also when the file held the new content already), not made as
// the file changed since it was read, or failed.
enum class [[nodiscard]] FileChange{kDone, kChangedSince, kFailed};

inline FileChange ChangeOf(ReplaceResult result) {
  switch (result) {
    case ReplaceResult::kReplaced:
    case ReplaceResult::kUnchanged:
      return FileChange::kDone;
    case ReplaceResult::kChanged:
      return FileChange::kChangedSince;
    case ReplaceResult::kFailed:
      break;
  }
  return FileChange::kFailed;
}

// The whole content of the file at `path`, byte for byte, whatever its text,
// into `bytes` (emptied first); false, with why, when it cannot be read to its
// end. Defined in replacement.cpp.
[[nodiscard]] bool ReadFileAsItIs(const std::string& path, std::string& bytes,
                                  std::string* why = nullptr);

// Whether the file at `path` is still the file `expected` was read from,
// unchanged, as the run sees it (a preview's described changes included).
// Defined in replacement.cpp.
[[nodiscard]] bool StillAsRead(const std::string& path, const FileStamp& expected,
                               std::string* why = nullptr);

// Removes the file at `path`, provided it is still the file `expected` was
// read from, unchanged. Defined in replacement.cpp.
RemoveResult RemoveUnchangedFile(const std::string& path, const FileStamp& expected,
                                 std::string* why = nullptr);

inline FileChange ChangeOf(RemoveResult result) {
  switch (result) {
    case RemoveResult::kRemoved:
      return FileChange::kDone;
    case RemoveResult::kChanged:
      return FileChange::kChangedSince;
    case RemoveResult::kFailed:
      break;
  }
  return FileChange::kFailed;
}

// Appends `bytes` to the existing file at `path` with a single write. When the
// write fails the file is cut back to its old length; returns false then, and
// also when the file is missing, read-only, has other names or cannot be opened
// for writing, or (with `expected`) is no longer the file of that stamp.
[[nodiscard]] bool AppendToFile(const std::string& path, std::string_view bytes,
                                std::string* why = nullptr, const FileStamp* expected = nullptr);

// Cuts the file at `path` back to its first `kept` bytes in place, provided it
// is still the file `expected` was read from, unchanged: the end an append
// added goes in one step, which a crash leaves made or not made, never half
// (the bytes kept are never written). kChangedSince when the file is not the
// one expected; kFailed when it is missing, read-only, has other names or
// cannot be cut: it is as it was. MakeCutsDurable makes the cuts durable.
FileChange CutFileTail(const std::string& path, std::uint64_t kept, const FileStamp& expected,
                       std::string* why = nullptr);

// Makes every cut made so far durable, for a caller about to record that they
// were made: after a crash, a record written later never names a cut that
// was lost. One call for all the cuts of a run.
[[nodiscard]] bool MakeCutsDurable(std::string* why = nullptr);

// Whether this platform's runs plan their changes and write them ahead as a
// journal (run_plan.h) before making them: a staged replacement and
// PutStagedInPlace are this platform's. Elsewhere a run makes each change as
// it goes.
bool RunsArePlanned();

// Puts the scratch file a staged replacement of `path` left beside it (its
// stamp `staged`) in the place of `path`, provided `path` is still the file
// `before` says (all zeros: no file, and then nothing is replaced): kDone,
// also when `path` is that scratch file already (the step was made);
// kChangedSince when `path` or the scratch file is neither as planned nor as
// made; kFailed, nothing changed, when the rename fails.
FileChange PutStagedInPlace(const std::string& path, const FileStamp& before,
                            const FileStamp& staged, std::string* why = nullptr);

// Makes every change made so far durable: the cuts (MakeCutsDurable), and
// every name the run gave, changed or removed in the host's file system.
[[nodiscard]] bool MakeHostDurable(std::string* why = nullptr);

enum class [[nodiscard]] CreateResult{
    kCreated,  // a new file holding `bytes`
    kExists,   // something of that name is there already; it was not touched
    kFailed,   // nothing was created (the folder is missing, the name refused,
               // or the content could not be written whole)
};

// Creates `path` as a new file holding `bytes`, whole or not at all: the bytes
// go to a scratch file beside it, which is flushed and then given the name
// without replacing anything there (a scratch file left by an interrupted run
// is removed first). Never opens an existing file. The new file gets the usual
// permission bits of a new file and, in a privileged run, the owner and group
// of its folder.
CreateResult CreateFileWithContent(const std::string& path, std::string_view bytes,
                                   std::string* why = nullptr);

// Removes the name `path`, also when the file is read-only; a link is removed
// itself, never the file it leads to (where the platform cannot do that, the
// removal fails). Returns false when it could not be removed, or is a folder.
[[nodiscard]] bool RemoveFile(const std::string& path, std::string* why = nullptr);

// Makes the folder `path` (its own folder must exist): kExists, untouched,
// when something of that name is there, whatever it is. A folder made in a
// privileged run gets the owner and group of the folder it lies in.
CreateResult CreateFolder(const std::string& path, std::string* why = nullptr);

enum class [[nodiscard]] FolderRemoval{
    kRemoved,  // the folder is gone
    kKept,     // it holds something, is gone already, or is no folder (a link in
               // its place included) or none the guard lets go: it stays as it is
    kFailed,   // it is an empty folder that could not be removed (another program
               // holds it, no permission)
};

// Removes the folder `path` when it is empty.
FolderRemoval RemoveEmptyFolder(const std::string& path, std::string* why = nullptr);

// Appends `bytes` to the log file at `path`, creating it when missing. The log
// may lie anywhere, as the user chose, but MayWriteLog must allow it: never
// through a link in its last part, only a regular file, and inside the host
// folder when given there. With `whole`, the file, once found to be one the
// run may write, is emptied first: a report written whole, as the log is
// written. Returns false when it could not be written.
[[nodiscard]] bool AppendToLog(const std::string& path, std::string_view bytes,
                               std::string* why = nullptr, bool whole = false);

// --- One run at a time -------------------------------------------------------
struct HostLock {
  std::intptr_t handle = -1;  // the open lock file while the lock is held
  std::intptr_t folder = -1;  // its folder, held open while the lock is held
  std::string name;           // its name in that folder, in the platform's own form
  bool kept = false;          // a lock file found there stays when the lock is let go of
};

enum class [[nodiscard]] LockResult{
    kLocked,  // the lock is held
    kBusy,    // another process held it for the whole wait
    kFailed,  // the lock file cannot be made
};

// Takes the lock of the host folder, held on the file `path` (created when
// missing), waiting at most `wait_seconds` for another holder. The lock file is
// never opened through a link: anything but a regular file there is kFailed.
// The operating system releases it when the process ends, whatever the way.
LockResult LockHostFolder(const std::string& path, int wait_seconds, HostLock& lock,
                          std::string* why = nullptr);

// Removes the lock file and releases the lock. While changes are only
// described (a preview), a lock file that was there before the lock was taken
// (a stale one a killed run left) stays, as every file does.
void UnlockHostFolder(HostLock& lock);

#endif  // FENRO_PLATFORM_PLATFORM_H_
