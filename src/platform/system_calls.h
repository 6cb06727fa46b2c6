// The system calls the POSIX body makes on the host's files, each made through
// this table, which holds the system's own: a test may put its own in place
// (and put the system's back) to fail the n-th write, fsync or rename in the
// same process, where the body's logic meets the failure as it would the
// system's. The run itself never changes it.
#ifndef FENRO_PLATFORM_SYSTEM_CALLS_H_
#define FENRO_PLATFORM_SYSTEM_CALLS_H_

#include <sys/types.h>

struct SystemCalls {
  int (*openat)(int folder, const char* name, int flags, mode_t mode);
  // openat2 with `resolve` (RESOLVE_*): -1 with ENOSYS where the system lacks it.
  int (*openat2)(int folder, const char* name, int flags, unsigned long long resolve);
  ssize_t (*read)(int fd, void* into, size_t size);
  ssize_t (*write)(int fd, const void* bytes, size_t size);
  int (*fsync)(int fd);
  int (*syncfs)(int fd);
  int (*ftruncate)(int fd, off_t size);
  int (*renameat)(int from_folder, const char* from, int to_folder, const char* to);
  int (*renameat2)(int from_folder, const char* from, int to_folder, const char* to,
                   unsigned flags);
  int (*unlinkat)(int folder, const char* name, int flags);
  int (*mkdirat)(int folder, const char* name, mode_t mode);
};

// The table the POSIX body calls through.
SystemCalls& PosixSystemCalls();

// The system's own calls.
SystemCalls SystemsOwnCalls();

#endif  // FENRO_PLATFORM_SYSTEM_CALLS_H_
