// Benchmark of the installer on large host folders.
//
//   fenro_bench INSTALLER IO_FLOOR [PARENT_FOLDER]   works in a new folder inside it
//   fenro_bench --generate FOLDER     only writes the main host folder (to profile a run)
//
// Generates host folders deterministically, runs the installer on fresh copies
// of them (standard input closed), and prints its wall time and peak memory
// beside the time of the I/O floor (fenro_io_floor: the same bytes read and
// written by a plain program) and of the floor with a durable registry swap
// (the same, but the registry written to a new file, synced and renamed over
// the old one), each the median of five runs on a warm page cache, the runs
// taking turns. Then it prints how the time grows with the registry and
// with the number of package items.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "large_host.h"

namespace fs = std::filesystem;

namespace {

struct Timing {
  double seconds = 0;
  double peak_mb = 0;
};

struct Result {
  HostShape shape;
  double registry_mb = 0;
  double toolbars_mb = 0;
  Timing run;
  Timing floor;
  Timing durable_floor;
};

const int kRepeats = 5;

std::map<std::string, std::uintmax_t> FileSizes(const fs::path& root) {
  std::map<std::string, std::uintmax_t> sizes;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      sizes[fs::relative(entry.path(), root).string()] = entry.file_size();
    }
  }
  return sizes;
}

// What the run read and wrote, as steps for the I/O floor: every input read
// whole, the registry and list written whole, toolbars appended to or created.
// With `durable_registry`, the registry is replaced durably instead.
void WriteManifest(const fs::path& manifest, const fs::path& before, const fs::path& after,
                   bool durable_registry) {
  const auto old_sizes = FileSizes(before);
  std::ofstream steps(manifest);
  for (const auto& [path, size] : old_sizes) {
    if (path != "FenroAutoInstaller.exe") {
      steps << "R " << path << "\n";
    }
  }
  for (const auto& [path, size] : FileSizes(after)) {
    const auto old_file = old_sizes.find(path);
    if (path == "zrCommands" && durable_registry) {
      steps << "D " << size << " " << path << "\n";
    } else if (old_file == old_sizes.end() || path == "zrCommands") {
      steps << "W " << size << " " << path << "\n";
    } else if (size != old_file->second) {
      steps << "A " << size - old_file->second << " " << path << "\n";
    }
  }
}

// Runs a program in `folder` with standard input and output on /dev/null. All
// dirty data is written out first, so that the run does not pay for the copy
// that made its folder.
Timing RunProcess(const std::vector<std::string>& command, const fs::path& folder) {
  sync();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0 || chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    std::vector<char*> argv;
    for (const std::string& word : command) {
      argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Timing measure;
  measure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measure.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed with status %d\n", command[0].c_str(), status);
    std::exit(1);
  }
  return measure;
}

Timing Median(std::vector<Timing> measures) {
  std::sort(measures.begin(), measures.end(),
            [](const Timing& a, const Timing& b) { return a.seconds < b.seconds; });
  return measures[measures.size() / 2];
}

double MegaBytes(std::uintmax_t bytes) {
  return static_cast<double>(bytes) / 1e6;
}

Result MeasureShape(const std::string& installer, const std::string& io_floor, const fs::path& work,
                    const HostShape& shape) {
  const fs::path original = work / "original";
  GenerateLargeHost(original, shape);
  Result result{shape, 0, 0, {}, {}, {}};
  result.registry_mb = MegaBytes(fs::file_size(original / "zrCommands"));
  for (const auto& entry : fs::directory_iterator(original / "supp")) {
    result.toolbars_mb += MegaBytes(entry.file_size());
  }

  // An untimed run warms the caches and shows what a run writes.
  const fs::path warm_up = work / "warm-up";
  fs::copy(original, warm_up, fs::copy_options::recursive);
  RunProcess({installer}, warm_up);
  WriteManifest(work / "manifest", original, warm_up, false);
  WriteManifest(work / "durable-manifest", original, warm_up, true);
  fs::remove_all(warm_up);

  std::vector<Timing> runs;
  std::vector<Timing> floors;
  std::vector<Timing> durable_floors;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    const fs::path host = work / "host";
    fs::copy(original, host, fs::copy_options::recursive);
    runs.push_back(RunProcess({installer}, host));
    fs::remove_all(host);
    fs::copy(original, host, fs::copy_options::recursive);
    floors.push_back(RunProcess({io_floor, (work / "manifest").string()}, host));
    fs::remove_all(host);
    fs::copy(original, host, fs::copy_options::recursive);
    durable_floors.push_back(RunProcess({io_floor, (work / "durable-manifest").string()}, host));
    fs::remove_all(host);
  }
  result.run = Median(runs);
  result.floor = Median(floors);
  result.durable_floor = Median(durable_floors);
  for (const char* made : {"original", "manifest", "durable-manifest"}) {
    fs::remove_all(work / made);
  }
  return result;
}

void PrintRow(const Result& r) {
  std::printf("%10ld %7d %9.1f %8.3f %8.3f %6.2f %8.3f %6.2f %9.1f %8.2f\n", r.shape.entries,
              r.shape.items, r.registry_mb, r.run.seconds, r.floor.seconds,
              r.run.seconds / r.floor.seconds, r.durable_floor.seconds,
              r.run.seconds / r.durable_floor.seconds, r.run.peak_mb,
              r.run.peak_mb / r.registry_mb);
}

void PrintHeader() {
  std::printf("%10s %7s %9s %8s %8s %6s %8s %6s %9s %8s\n", "entries", "items", "reg MB", "run s",
              "floor s", "ratio", "durable", "ratio", "peak MB", "peak/reg");
}

}  // namespace

const HostShape kBase = {1000000, 2000, 5000, 200};

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--generate") {
    GenerateLargeHost(argv[2], kBase);
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: fenro_bench INSTALLER IO_FLOOR [PARENT_FOLDER]\n"
                 "       fenro_bench --generate FOLDER\n");
    return 2;
  }
  const std::string installer = fs::absolute(argv[1]).string();
  const std::string io_floor = fs::absolute(argv[2]).string();
  // Everything goes into a new folder of the bench's own, which is all it removes.
  const fs::path parent = fs::absolute(argc > 3 ? argv[3] : fs::temp_directory_path());
  fs::create_directories(parent);
  std::string work_name = (parent / "fenro-bench-XXXXXX").string();
  if (mkdtemp(work_name.data()) == nullptr) {
    std::perror("fenro_bench: cannot create a work folder");
    return 1;
  }
  const fs::path work = work_name;

  const HostShape& base = kBase;
  std::printf("Median of %d runs each, warm page cache, taking turns.\n\n", kRepeats);
  const Result main_result = MeasureShape(installer, io_floor, work, base);
  std::printf(
      "Host: registry of %ld entries (%.1f MB), %d items (every other one replacing an\n"
      "entry), %d toolbar files of %d lines (%.1f MB).\n",
      base.entries, main_result.registry_mb, base.items, base.toolbars, base.toolbar_lines,
      main_result.toolbars_mb);
  std::printf("Installer: %.3f s, peak memory %.1f MB (%.2f x the registry)\n",
              main_result.run.seconds, main_result.run.peak_mb,
              main_result.run.peak_mb / main_result.registry_mb);
  std::printf("I/O floor: %.3f s\nRatio installer / floor: %.2f\n", main_result.floor.seconds,
              main_result.run.seconds / main_result.floor.seconds);
  std::printf(
      "I/O floor with a durable registry swap: %.3f s\nRatio installer / that floor: %.2f\n\n",
      main_result.durable_floor.seconds,
      main_result.run.seconds / main_result.durable_floor.seconds);

  std::printf("Scaling with the registry (%d items, %d toolbar files):\n", base.items,
              base.toolbars);
  PrintHeader();
  std::vector<Result> by_registry;
  for (const long entries : {base.entries / 10, base.entries, base.entries * 10}) {
    by_registry.push_back(
        entries == base.entries
            ? main_result
            : MeasureShape(installer, io_floor, work,
                           {entries, base.items, base.toolbars, base.toolbar_lines}));
    PrintRow(by_registry.back());
  }
  std::printf("Time for 10x the registry: %.2fx, then %.2fx\n\n",
              by_registry[1].run.seconds / by_registry[0].run.seconds,
              by_registry[2].run.seconds / by_registry[1].run.seconds);

  std::printf("Scaling with the items (%ld entries, %d toolbar files):\n", base.entries,
              base.toolbars);
  PrintHeader();
  std::vector<Result> by_items;
  for (const int items : {base.items / 10, base.items, base.items * 10}) {
    by_items.push_back(items == base.items ? main_result
                                           : MeasureShape(installer, io_floor, work,
                                                          {base.entries, items, base.toolbars,
                                                           base.toolbar_lines}));
    PrintRow(by_items.back());
  }
  std::printf("Time for 10x the items: %.2fx, then %.2fx\n",
              by_items[1].run.seconds / by_items[0].run.seconds,
              by_items[2].run.seconds / by_items[1].run.seconds);
  fs::remove(work);
  return 0;
}
