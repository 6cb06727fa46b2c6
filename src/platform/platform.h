// The platform seam: the few services the installer takes from the operating
// system, as plain functions. One body per platform is chosen at link time
// (platform_posix.cpp and shell_posix.cpp here); a test may link its own.
//
// Paths are given as the installer writes them, relative to the current
// directory with '\' between folders; each body turns them into the platform's
// own form where it hands them to the file system. Files are always opened in
// binary mode: line ends are translated by the text layer (state/text_lines.h).
//
// A file that cannot be opened is an ordinary outcome for the caller to judge;
// nothing here shows a message or throws. A read-only file (no write
// permission at all, the Windows read-only attribute) is never written, even by
// a privileged user.
#ifndef FENRO_PLATFORM_PLATFORM_H_
#define FENRO_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <fstream>
#include <string>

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

// --- User and command interpreter --------------------------------------------
// Shows `text` under `caption` with a single OK acknowledgement and returns once
// the user has given it.
void ShowMessage(const std::string& text, const std::string& caption);

// Runs one command line of the command interpreter and waits for it to end.
// Returns the command's exit code, or -1 when no interpreter could be started.
int RunShellCommand(const std::string& command);

// --- Files -------------------------------------------------------------------
// Opens an existing file for reading. The stream is failed when the file is
// missing, is a folder or cannot be opened.
std::ifstream OpenForReading(const std::string& path);

// Opens a file for appending, creating it when missing. The stream is not open
// when the file is read-only or cannot be opened.
std::ofstream OpenForAppending(const std::string& path);

enum class NewFileResult { kCreated, kExists, kFailed };

// Creates `path` as a new, empty file and opens it for writing. Never opens an
// existing file: kExists when anything of that name is already there, however
// it got there. `stream` is open only on kCreated.
NewFileResult CreateNewFile(const std::string& path, std::ofstream& stream);

// The size of an existing file in bytes. Returns false when it cannot be read.
bool ReadFileSize(const std::string& path, std::uint64_t& size);

// Cuts a file back to `size` bytes. Returns false on failure.
bool TruncateFile(const std::string& path, std::uint64_t size);

// Removes a file. Returns false when it could not be removed.
bool RemoveFile(const std::string& path);

// --- Replacing a file whole --------------------------------------------------
// Writing a replacement: CreateScratchFile makes a new, uniquely named file in
// the folder of `target` and opens it; on success `scratch_path` names it. The
// caller writes the complete new content, then either calls CommitScratchFile or
// removes the scratch file.
std::ofstream CreateScratchFile(const std::string& target, std::string& scratch_path);

// Makes the scratch file's content durable and puts it in the place of `target`
// in one atomic step, keeping the permission bits of an existing `target`.
// REQUIRES: the scratch stream is closed. Refuses a `target` that is read-only
// or cannot be opened for writing. On any failure the scratch file is removed
// and `target` is left exactly as it was; returns false then.
bool CommitScratchFile(const std::string& scratch_path, const std::string& target);

#endif  // FENRO_PLATFORM_PLATFORM_H_
