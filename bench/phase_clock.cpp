// The phase clock: a library the bench preloads into a measured process (the
// installer or the I/O floor) to tell where its time goes. It notes the moments
// of the file operations that bound each phase of a run, and at exit appends
// one line of phase lengths in milliseconds to the file named by the
// environment variable FENRO_PHASE_CLOCK:
//
//   start    from the process start to the first opening of "zrCommands"
//   registry until the new registry file ("zrCommands.<anything>") is first
//            synced to disk: reading, merging and writing, which a run that
//            streams the registry does at once (and, where the new registry
//            equals the old, until the last read)
//   syncing  until it is synced and renamed into place (and, in a program that
//            syncs its folder after the rename, until that is synced too)
//   toolbars the rest: listing, deleting, the toolbar pass, new toolbars
//
// Only the few calls that mark a phase are timed; every other call passes
// straight through, so the process runs as it would without the clock.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

enum class FileKind { kOther, kRegistry, kNewRegistry, kFolder };

const int kMostDescriptors = 4096;
FileKind kinds[kMostDescriptors];

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Marks {
  double start = 0;
  double registry_opened = 0;
  double registry_read = 0;
  double first_sync = 0;
  double synced = 0;
} marks;

FileKind KindOf(const char* path, int flags = 0) {
  if ((flags & O_DIRECTORY) != 0) {
    return FileKind::kFolder;
  }
  const char* slash = std::strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  if (std::strcmp(name, "zrCommands") == 0) {
    return FileKind::kRegistry;
  }
  return std::strncmp(name, "zrCommands.", 11) == 0 ? FileKind::kNewRegistry : FileKind::kOther;
}

FileKind KindOf(int fd) {
  return fd >= 0 && fd < kMostDescriptors ? kinds[fd] : FileKind::kOther;
}

void NoteOpened(int fd, const char* path, int flags) {
  if (fd < 0 || fd >= kMostDescriptors) {
    return;
  }
  kinds[fd] = KindOf(path, flags);
  if (kinds[fd] == FileKind::kRegistry && marks.registry_opened == 0) {
    marks.registry_opened = Now();
  }
}

template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int OpenAt(const char* name, int dir, const char* path, int flags, mode_t mode) {
  using OpenAtFunction = int (*)(int, const char*, int, ...);
  static const auto next = Next<OpenAtFunction>(name);
  const int fd = next(dir, path, flags, mode);
  NoteOpened(fd, path, flags);
  return fd;
}

int Open(const char* name, const char* path, int flags, mode_t mode) {
  using OpenFunction = int (*)(const char*, int, ...);
  static const auto next = Next<OpenFunction>(name);
  const int fd = next(path, flags, mode);
  NoteOpened(fd, path, flags);
  return fd;
}

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

__attribute__((constructor)) void Begin() {
  marks.start = Now();
}

__attribute__((destructor)) void End() {
  const double end = Now();
  const char* out = std::getenv("FENRO_PHASE_CLOCK");
  if (out == nullptr) {
    return;
  }
  // A run that never wrote the registry (nothing changed) has its writing and
  // syncing at zero length.
  const double read = marks.registry_read != 0 ? marks.registry_read : marks.registry_opened;
  const double first_sync = marks.first_sync != 0 ? marks.first_sync : read;
  const double synced = marks.synced != 0 ? marks.synced : first_sync;
  if (std::FILE* file = std::fopen(out, "a")) {
    std::fprintf(file, "%.3f %.3f %.3f %.3f\n", marks.registry_opened - marks.start,
                 first_sync - marks.registry_opened, synced - first_sync, end - synced);
    std::fclose(file);
  }
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Open("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Open("open64", path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenAt("openat", dir, path, flags, mode);
}

ssize_t read(int fd, void* into, size_t size) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  const ssize_t got = next(fd, into, size);
  if (KindOf(fd) == FileKind::kRegistry) {
    marks.registry_read = Now();
  }
  return got;
}

// Syncing the new registry, and a folder synced once it is renamed into place
// (the installer syncs none: its content is on disk before the rename).
int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  const FileKind kind = KindOf(fd);
  if (kind == FileKind::kNewRegistry && marks.first_sync == 0) {
    marks.first_sync = Now();
  }
  const int result = next(fd);
  if (kind == FileKind::kNewRegistry || (kind == FileKind::kFolder && marks.synced != 0)) {
    marks.synced = Now();
  }
  return result;
}

int rename(const char* from, const char* to) {
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  const int result = next(from, to);
  if (KindOf(from) == FileKind::kNewRegistry) {
    marks.synced = Now();
  }
  return result;
}

int close(int fd) {
  static const auto next = Next<int (*)(int)>("close");
  if (fd >= 0 && fd < kMostDescriptors) {
    kinds[fd] = FileKind::kOther;
  }
  return next(fd);
}

}  // extern "C"
