// POSIX bodies of the platform seam: messages on the terminal, files through
// the POSIX file system. The command interpreter is in shell_posix.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "platform/posix_files.h"

std::string NativePath(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') {
      c = '/';
    }
  }
  return native;
}

std::string NativeFolderOf(const std::string& native_path) {
  const auto slash = native_path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : native_path.substr(0, slash);
}

bool IsReadOnlyFile(const std::string& native_path) {
  struct stat info;
  return stat(native_path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

namespace {

void WriteOut(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// Whether an existing file may be written: not read-only, and the process can
// open it for writing (without changing it).
bool CanWriteExisting(const std::string& native) {
  if (IsReadOnlyFile(native)) {
    return false;
  }
  const int fd = open(native.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  close(fd);
  return true;
}

bool SyncPath(const std::string& native, int flags) {
  const int fd = open(native.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

}  // namespace

void ShowMessage(const std::string& text, const std::string& caption) {
  WriteOut("[" + caption + "]\n");
  WriteOut(text);
  WriteOut("\nPress Enter to continue...\n");
  std::fflush(stdout);
  int c = 0;
  while ((c = std::getchar()) != EOF && c != '\n') {
  }
}

std::ifstream OpenForReading(const std::string& path) {
  const std::string native = NativePath(path);
  std::ifstream stream;
  struct stat info;
  if (stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    stream.setstate(std::ios::failbit);
    return stream;
  }
  stream.open(native, std::ios::in | std::ios::binary);
  return stream;
}

std::ofstream OpenForAppending(const std::string& path) {
  const std::string native = NativePath(path);
  std::ofstream stream;
  struct stat info;
  if (IsReadOnlyFile(native) || (stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    stream.setstate(std::ios::failbit);
    return stream;
  }
  stream.open(native, std::ios::out | std::ios::app | std::ios::binary);
  return stream;
}

NewFileResult CreateNewFile(const std::string& path, std::ofstream& stream) {
  const std::string native = NativePath(path);
  const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return errno == EEXIST ? NewFileResult::kExists : NewFileResult::kFailed;
  }
  close(fd);
  // Appending to the empty file just made: never truncates, whatever is there.
  stream.open(native, std::ios::out | std::ios::app | std::ios::binary);
  return stream.is_open() ? NewFileResult::kCreated : NewFileResult::kFailed;
}

bool ReadFileSize(const std::string& path, std::uint64_t& size) {
  struct stat info;
  if (stat(NativePath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool TruncateFile(const std::string& path, std::uint64_t size) {
  return truncate(NativePath(path).c_str(), static_cast<off_t>(size)) == 0;
}

bool RemoveFile(const std::string& path) {
  return unlink(NativePath(path).c_str()) == 0;
}

// Everything of CommitScratchFile up to and including the rename.
static bool MoveIntoPlace(const std::string& scratch, const std::string& native) {
  struct stat info;
  if (stat(native.c_str(), &info) == 0) {
    if (!CanWriteExisting(native) || chmod(scratch.c_str(), info.st_mode & 07777) != 0) {
      return false;
    }
  }
  return SyncPath(scratch, O_RDONLY) && rename(scratch.c_str(), native.c_str()) == 0;
}

bool CommitScratchFile(const std::string& scratch_path, const std::string& target) {
  const std::string scratch = NativePath(scratch_path);
  const std::string native = NativePath(target);
  if (!MoveIntoPlace(scratch, native)) {
    unlink(scratch.c_str());
    return false;
  }
  // The rename is done; syncing the folder only makes it durable sooner.
  SyncPath(NativeFolderOf(native), O_RDONLY | O_DIRECTORY);
  return true;
}
