// A large host folder, generated deterministically, for the benchmark and the
// fault tests.
#ifndef FENRO_BENCH_LARGE_HOST_H_
#define FENRO_BENCH_LARGE_HOST_H_

#include <filesystem>

struct HostShape {
  long entries;       // registry lines
  int items;          // package items, the package name "BenchPkg" included
  int toolbars;       // toolbar files in supp
  int toolbar_lines;  // lines per toolbar file
};

// Writes a host folder of the given shape at `host`: prompts, description,
// registry, toolbars and FenroAutoInstaller.exe. Targets 2, 3 and 6 are
// enabled; toolbar files belong to 2, 3 and 4 in turn, so target 6 gets a new
// toolbar. Every third toolbar file already carries the package. Every other
// item replaces a registry entry.
void GenerateLargeHost(const std::filesystem::path& host, const HostShape& shape);

#endif  // FENRO_BENCH_LARGE_HOST_H_
