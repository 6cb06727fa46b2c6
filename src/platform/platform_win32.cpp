// Windows bodies of the platform seam: message boxes, the C runtime's command
// interpreter, and files through the Win32 API. Paths are the installer's own,
// backslashes and all.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdlib>

#include "platform/platform.h"

namespace {

const DWORD kNoFile = INVALID_FILE_ATTRIBUTES;

DWORD AttributesOf(const std::string& path) {
  return GetFileAttributesA(path.c_str());
}

bool IsFolder(DWORD attributes) {
  return attributes != kNoFile && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReadOnly(DWORD attributes) {
  return attributes != kNoFile && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Opens an existing file with the given access; INVALID_HANDLE_VALUE on failure.
HANDLE OpenExisting(const std::string& path, DWORD access) {
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether an existing file may be written: not read-only, and it opens for
// writing (without being changed).
bool CanWriteExisting(const std::string& path) {
  if (IsReadOnly(AttributesOf(path))) {
    return false;
  }
  const HANDLE file = OpenExisting(path, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(file);
  return true;
}

bool FlushToDisk(const std::string& path) {
  const HANDLE file = OpenExisting(path, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool flushed = FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return flushed;
}

// Everything of CommitScratchFile up to and including the swap. ReplaceFileA keeps
// the attributes and access rights of the file it replaces.
bool MoveIntoPlace(const std::string& scratch_path, const std::string& target) {
  const bool target_exists = AttributesOf(target) != kNoFile;
  if ((target_exists && !CanWriteExisting(target)) || !FlushToDisk(scratch_path)) {
    return false;
  }
  if (target_exists && ReplaceFileA(target.c_str(), scratch_path.c_str(), nullptr,
                                    REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return true;
  }
  return MoveFileExA(scratch_path.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

void ShowMessage(const std::string& text, const std::string& caption) {
  MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

int RunShellCommand(const std::string& command) {
  return std::system(command.c_str());
}

std::ifstream OpenForReading(const std::string& path) {
  std::ifstream stream;
  if (IsFolder(AttributesOf(path))) {
    stream.setstate(std::ios::failbit);
    return stream;
  }
  stream.open(path, std::ios::in | std::ios::binary);
  return stream;
}

std::ofstream OpenForAppending(const std::string& path) {
  std::ofstream stream;
  const DWORD attributes = AttributesOf(path);
  if (IsReadOnly(attributes) || IsFolder(attributes)) {
    stream.setstate(std::ios::failbit);
    return stream;
  }
  stream.open(path, std::ios::out | std::ios::app | std::ios::binary);
  return stream;
}

NewFileResult CreateNewFile(const std::string& path, std::ofstream& stream) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Anything of that name, a folder included, counts as taken.
    return AttributesOf(path) != kNoFile ? NewFileResult::kExists : NewFileResult::kFailed;
  }
  CloseHandle(file);
  // Appending to the empty file just made: never truncates, whatever is there.
  stream.open(path, std::ios::out | std::ios::app | std::ios::binary);
  return stream.is_open() ? NewFileResult::kCreated : NewFileResult::kFailed;
}

bool ReadFileSize(const std::string& path, std::uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool TruncateFile(const std::string& path, std::uint64_t size) {
  const HANDLE file = OpenExisting(path, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(size);
  const bool cut = SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return cut;
}

bool RemoveFile(const std::string& path) {
  return DeleteFileA(path.c_str()) != 0;
}

bool CommitScratchFile(const std::string& scratch_path, const std::string& target) {
  if (!MoveIntoPlace(scratch_path, target)) {
    DeleteFileA(scratch_path.c_str());
    return false;
  }
  return true;
}
