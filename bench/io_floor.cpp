// The I/O floor: reads and writes exactly as many bytes as an installer run,
// in the same files and the same order, with plain system calls and nothing
// else.
//
//   fenro_io_floor MANIFEST
//
// Each manifest line is one step, run in order in the current directory:
//   R <path>          read the whole file
//   W <bytes> <path>  write a new file of that many bytes
//   A <bytes> <path>  append that many bytes to the file
//   D <bytes> <path>  replace the file durably: write the bytes to a new file
//                     beside it, sync that to disk, rename it over the file
//                     (the least any replacement that survives a crash costs)
//   F <path>          make the folder
//   T <bytes> <path>  cut the file back to that many bytes in place
//   U <path>          remove the file
//   S <path>          make every change so far on the file system of <path>
//                     durable in one call (syncfs)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::size_t kChunk = 1 << 16;

bool ReadWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    return false;
  }
  std::vector<char> buffer(kChunk);
  ssize_t got = 0;
  while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
  }
  return close(fd) == 0 && got == 0;
}

bool WriteBytes(const std::string& path, int flags, std::size_t bytes, bool sync = false) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | flags, 0666);
  if (fd < 0) {
    return false;
  }
  const std::vector<char> buffer(kChunk, 'x');
  bool written = true;
  for (std::size_t done = 0; done < bytes && written;) {
    const ssize_t part = write(fd, buffer.data(), std::min(kChunk, bytes - done));
    written = part > 0;
    done += static_cast<std::size_t>(std::max<ssize_t>(part, 0));
  }
  const bool synced = !sync || fsync(fd) == 0;
  return close(fd) == 0 && written && synced;
}

bool ReplaceDurably(const std::string& path, std::size_t bytes) {
  const std::string scratch = path + ".floor-new";
  return WriteBytes(scratch, O_TRUNC, bytes, true) &&
         std::rename(scratch.c_str(), path.c_str()) == 0;
}

bool SyncFileSystemOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  const bool synced = fd >= 0 && syncfs(fd) == 0;
  return (fd < 0 || close(fd) == 0) && synced;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fenro_io_floor MANIFEST\n");
    return 2;
  }
  std::ifstream manifest(argv[1]);
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream step(line);
    char kind = 0;
    std::size_t bytes = 0;
    step >> kind;
    if (kind != 'R' && kind != 'F' && kind != 'U' && kind != 'S') {
      step >> bytes;
    }
    step.get();
    std::string path;
    std::getline(step, path);
    const bool done = kind == 'F'   ? mkdir(path.c_str(), 0777) == 0 || errno == EEXIST
                      : kind == 'R' ? ReadWhole(path)
                      : kind == 'T' ? truncate(path.c_str(), static_cast<off_t>(bytes)) == 0
                      : kind == 'U' ? unlink(path.c_str()) == 0
                      : kind == 'S' ? SyncFileSystemOf(path)
                      : kind == 'W' ? WriteBytes(path, O_TRUNC, bytes)
                      : kind == 'D' ? ReplaceDurably(path, bytes)
                                    : WriteBytes(path, O_APPEND, bytes);
    if (!done) {
      std::fprintf(stderr, "fenro_io_floor: step failed: %s\n", line.c_str());
      return 1;
    }
  }
  return 0;
}
