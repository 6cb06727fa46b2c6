// Helpers shared by the POSIX bodies of the platform seam.
#ifndef FENRO_PLATFORM_POSIX_FILES_H_
#define FENRO_PLATFORM_POSIX_FILES_H_

#include <string>

// The installer's path with every '\' turned into '/': the one place where a
// path is handed to the POSIX file system.
std::string NativePath(const std::string& path);

// The folder part of a native path ("." when it has none).
std::string NativeFolderOf(const std::string& native_path);

// Whether a file exists and grants no write permission to anyone: the POSIX
// form of a read-only file.
bool IsReadOnlyFile(const std::string& native_path);

#endif  // FENRO_PLATFORM_POSIX_FILES_H_
