// The I/O floor: reads and writes exactly as many bytes as an installer run,
// in the same files, with ordinary stdio buffering and nothing else.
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
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::size_t kChunk = 1 << 16;

bool ReadWhole(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  std::vector<char> buffer(kChunk);
  while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) {
  }
  return std::fclose(file) == 0;
}

bool WriteBytes(const std::string& path, const char* mode, std::size_t bytes, bool sync = false) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) {
    return false;
  }
  const std::vector<char> buffer(kChunk, 'x');
  for (std::size_t done = 0; done < bytes;) {
    const std::size_t part = std::min(kChunk, bytes - done);
    std::fwrite(buffer.data(), 1, part, file);
    done += part;
  }
  const bool synced = !sync || (std::fflush(file) == 0 && fsync(fileno(file)) == 0);
  return std::fclose(file) == 0 && synced;
}

bool ReplaceDurably(const std::string& path, std::size_t bytes) {
  const std::string scratch = path + ".floor-new";
  return WriteBytes(scratch, "wb", bytes, true) && std::rename(scratch.c_str(), path.c_str()) == 0;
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
    if (kind != 'R') {
      step >> bytes;
    }
    step.get();
    std::string path;
    std::getline(step, path);
    const bool done = kind == 'R'   ? ReadWhole(path)
                      : kind == 'W' ? WriteBytes(path, "wb", bytes)
                      : kind == 'D' ? ReplaceDurably(path, bytes)
                                    : WriteBytes(path, "ab", bytes);
    if (!done) {
      std::fprintf(stderr, "fenro_io_floor: step failed: %s\n", line.c_str());
      return 1;
    }
  }
  return 0;
}
