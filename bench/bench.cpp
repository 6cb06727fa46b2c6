// Benchmark of the installer.
//
//   fenro_bench INSTALLER INSTALLER_DYNAMIC IO_FLOOR PHASE_CLOCK START_EXIT EXAMPLE_HOST
//               [PARENT_FOLDER]                  works in a new folder inside PARENT_FOLDER
//   fenro_bench --generate FOLDER [ENTRIES ITEMS [TOOLBARS]]   only writes a host folder
//
// First the small example host: the installer beside a program that only
// starts and exits (START_EXIT), many runs taking turns. Then every kind of
// run (install, preview, status, preview of the removal, removal) on the same
// generated hosts of 1,000,000 and 10,000,000 entries, each beside its own
// floor (the reads and writes it cannot do without, by plain system calls),
// with its peak memory. Then large host folders, generated deterministically:
// the installer runs on fresh copies of them (standard input closed), and its
// wall time and peak memory are printed beside the time of the I/O floor
// (IO_FLOOR replaying the run's own reads and writes with plain system calls)
// and of the floor with a durable registry swap (the registry written to a
// new file, synced and renamed over the old one) and of that floor with every
// change made durable (one syncfs at its end), each the median of seven
// runs on a warm page cache, the runs taking turns, with the fastest and
// slowest. Then how the time grows with the registry and with the number of
// package items, and, for every host, where the time goes: the phase clock
// (PHASE_CLOCK) preloaded into the installer linked dynamically
// (INSTALLER_DYNAMIC) and into the durable floor.
//
// FENRO_BENCH_EVERY_KIND_ONLY=1 measures every kind of run only;
// FENRO_BENCH_INSTALL_ONLY=1 only the install on the base host beside its
// floors, with its phases.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "large_host.h"

namespace fs = std::filesystem;

namespace {

struct Timing {
  double seconds = 0;
  double peak_mb = 0;
  double fastest = 0;  // of the runs a median was taken of
  double slowest = 0;
};

// Milliseconds in each phase of a run, as the phase clock tells them: start,
// reading, merging, writing, syncing, toolbars.
using Phases = std::array<double, 4>;

struct Result {
  HostShape shape;
  double registry_mb = 0;
  double toolbars_mb = 0;
  Timing run;
  Timing floor;
  Timing durable_floor;
  Timing crash_safe_floor;
  Phases run_phases{};
  Phases floor_phases{};
};

// The programs the bench runs.
struct Programs {
  std::string installer;
  std::string installer_dynamic;  // the same, linked dynamically, for the phase clock
  std::string io_floor;
  std::string phase_clock;
  std::string start_exit;
};

const int kRepeats = 7;

std::map<std::string, std::uintmax_t> FileSizes(const fs::path& root) {
  std::map<std::string, std::uintmax_t> sizes;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      sizes[fs::relative(entry.path(), root).string()] = entry.file_size();
    }
  }
  return sizes;
}

// What the run read and wrote, as steps for the I/O floor, in the run's order:
// the files in temp read, the registry read and written whole, the new files
// in temp (the toolbar list) written and read, the files the run removed (the
// installer) removed, every toolbar file read and, where it grew, appended
// to, then the new toolbar files written, and last the install record, in the
// folders made for it. With `durable_registry`,
// the registry and the record are replaced durably instead.
void WriteManifest(const fs::path& manifest, const fs::path& before, const fs::path& after,
                   bool durable_registry) {
  const auto old_sizes = FileSizes(before);
  const auto new_sizes = FileSizes(after);
  const auto in_temp = [](const std::string& path) { return path.rfind("temp/", 0) == 0; };
  std::ofstream steps(manifest);
  for (const auto& [path, size] : old_sizes) {
    if (in_temp(path)) {
      steps << "R " << path << "\n";
    }
  }
  steps << "R zrCommands\n"
        << (durable_registry ? "D " : "W ") << new_sizes.at("zrCommands") << " zrCommands\n";
  for (const auto& [path, size] : new_sizes) {
    if (in_temp(path) && old_sizes.count(path) == 0) {
      steps << "W " << size << " " << path << "\nR " << path << "\n";
    }
  }
  for (const auto& [path, size] : old_sizes) {
    if (!in_temp(path) && new_sizes.count(path) == 0) {
      steps << "U " << path << "\n";
    }
  }
  for (const auto& [path, size] : old_sizes) {
    const auto new_file = new_sizes.find(path);
    if (path.rfind("supp/", 0) == 0 && new_file != new_sizes.end()) {
      steps << "R " << path << "\n";
      if (new_file->second > size) {
        steps << "A " << new_file->second - size << " " << path << "\n";
      }
    }
  }
  std::set<std::string> folders_made;
  for (const auto& [path, size] : new_sizes) {
    if (in_temp(path) || old_sizes.count(path) != 0) {
      continue;
    }
    const bool record = path.rfind("Fenro/", 0) == 0;
    for (fs::path folder = fs::path(path).parent_path(); record && !folder.empty();
         folder = folder.parent_path()) {
      folders_made.insert(folder.string());
    }
    for (const std::string& folder : folders_made) {  // parents sort first
      steps << "F " << folder << "\n";
    }
    folders_made.clear();
    steps << (record && durable_registry ? "D " : "W ") << size << " " << path << "\n";
  }
}

// Runs a program in `folder` with standard input and output on /dev/null. All
// dirty data is written out first, so that the run does not pay for the copy
// that made its folder.
// With `clock_file`, the phase clock runs in the program and writes there.
Timing RunProcess(const std::vector<std::string>& command, const fs::path& folder,
                  const std::string& phase_clock = "", const fs::path& clock_file = "") {
  sync();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0 || chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    if (!clock_file.empty() && (setenv("LD_PRELOAD", phase_clock.c_str(), 1) != 0 ||
                                setenv("FENRO_PHASE_CLOCK", clock_file.c_str(), 1) != 0)) {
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
  Timing median = measures[measures.size() / 2];
  median.fastest = measures.front().seconds;
  median.slowest = measures.back().seconds;
  return median;
}

// Runs `command` three times on fresh copies of `original` with the phase
// clock, and returns the median of each phase.
Phases MeasurePhases(const std::vector<std::string>& command, const Programs& programs,
                     const fs::path& work, const fs::path& original) {
  const fs::path clock_file = work / "phases";
  const fs::path host = work / "host";
  fs::remove(clock_file);
  for (int repeat = 0; repeat < 3; ++repeat) {
    fs::copy(original, host, fs::copy_options::recursive);
    RunProcess(command, host, programs.phase_clock, clock_file);
    fs::remove_all(host);
  }
  std::ifstream lines(clock_file);
  std::array<std::vector<double>, 4> measured;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream values(line);
    for (std::vector<double>& phase : measured) {
      double value = 0;
      values >> value;
      phase.push_back(value);
    }
  }
  Phases medians{};
  for (std::size_t phase = 0; phase < medians.size(); ++phase) {
    std::sort(measured[phase].begin(), measured[phase].end());
    medians[phase] = measured[phase].empty() ? 0 : measured[phase][measured[phase].size() / 2];
  }
  fs::remove(clock_file);
  return medians;
}

double MegaBytes(std::uintmax_t bytes) {
  return static_cast<double>(bytes) / 1e6;
}

Result MeasureShape(const Programs& programs, const fs::path& work, const HostShape& shape) {
  const std::string& installer = programs.installer;
  const std::string& io_floor = programs.io_floor;
  const fs::path original = work / "original";
  GenerateLargeHost(original, shape);
  Result result{shape, 0, 0, {}, {}, {}, {}};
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
  // As the removal's floor makes its cuts durable, a run that survives a
  // power loss also makes its appends and new toolbars durable: one syncfs.
  fs::copy_file(work / "durable-manifest", work / "crash-safe-manifest");
  std::ofstream(work / "crash-safe-manifest", std::ios::app) << "S zrCommands\n";
  fs::remove_all(warm_up);

  std::vector<Timing> runs;
  std::vector<Timing> floors;
  std::vector<Timing> durable_floors;
  std::vector<Timing> crash_safe_floors;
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
    fs::copy(original, host, fs::copy_options::recursive);
    crash_safe_floors.push_back(
        RunProcess({io_floor, (work / "crash-safe-manifest").string()}, host));
    fs::remove_all(host);
  }
  result.run = Median(runs);
  result.floor = Median(floors);
  result.durable_floor = Median(durable_floors);
  result.crash_safe_floor = Median(crash_safe_floors);
  result.run_phases = MeasurePhases({programs.installer_dynamic}, programs, work, original);
  result.floor_phases =
      MeasurePhases({io_floor, (work / "durable-manifest").string()}, programs, work, original);
  for (const char* made : {"original", "manifest", "durable-manifest", "crash-safe-manifest"}) {
    fs::remove_all(work / made);
  }
  return result;
}

// --- Every kind of run on the same host -----------------------------------

const char kBenchPackage[] = "BenchPkg";

// The floor of a run that only reads: the run's files in temp, the registry
// and every toolbar read whole, nothing written.
void WriteReadingManifest(const fs::path& manifest, const fs::path& host) {
  std::ofstream steps(manifest);
  for (const auto& [path, size] : FileSizes(host)) {
    if (path.rfind("temp/", 0) == 0 || path.rfind("supp/", 0) == 0 || path == "zrCommands" ||
        path.rfind("Fenro/", 0) == 0) {
      steps << "R " << path << "\n";
    }
  }
}

// The floor of a crash-safe removal, from the host installed (`before`) and
// as the removal leaves it (`after`): the record and the registry read, the
// registry written durably, every toolbar read, each that shrank cut back in
// place and each that went removed, the cuts made durable in one call, and
// last the record removed.
void WriteRemovalManifest(const fs::path& manifest, const fs::path& before, const fs::path& after) {
  const auto old_sizes = FileSizes(before);
  const auto new_sizes = FileSizes(after);
  std::ofstream steps(manifest);
  std::vector<std::string> records;
  for (const auto& [path, size] : old_sizes) {
    if (path.rfind("Fenro/", 0) == 0) {
      steps << "R " << path << "\n";
      records.push_back(path);
    }
  }
  steps << "R zrCommands\nD " << new_sizes.at("zrCommands") << " zrCommands\n";
  for (const auto& [path, size] : old_sizes) {
    if (path.rfind("supp/", 0) != 0) {
      continue;
    }
    steps << "R " << path << "\n";
    const auto now = new_sizes.find(path);
    if (now == new_sizes.end()) {
      steps << "U " << path << "\n";
    } else if (now->second < size) {
      steps << "T " << now->second << " " << path << "\n";
    }
  }
  steps << "S zrCommands\n";
  for (const std::string& record : records) {
    if (new_sizes.count(record) == 0) {
      steps << "U " << record << "\n";
    }
  }
}

// One kind of run: the command and the host it runs on (a fresh copy of it
// for a run that changes it), beside its floor.
struct RunKind {
  const char* name;
  std::vector<std::string> arguments;
  bool on_installed;  // runs on the host installed, else on the original
  bool changes_host;  // needs a fresh copy for every run
  std::string floor_manifest;
};

// Every kind of run on the same generated host, each beside its own floor:
// medians of kRepeats runs, the kinds taking turns, with peak memory.
void MeasureEveryKindOfRun(const Programs& programs, const fs::path& work, const HostShape& shape) {
  const fs::path original = work / "every-original";
  const fs::path installed = work / "every-installed";
  const fs::path removed = work / "every-removed";
  GenerateLargeHost(original, shape);
  fs::copy(original, installed, fs::copy_options::recursive);
  RunProcess({programs.installer, "/quiet"}, installed);
  fs::copy(installed, removed, fs::copy_options::recursive);
  const std::string uninstall = std::string("/uninstall=") + kBenchPackage;
  RunProcess({programs.installer, "/quiet", uninstall}, removed);
  WriteManifest(work / "every-install", original, installed, true);
  WriteReadingManifest(work / "every-reading", original);
  WriteReadingManifest(work / "every-reading-installed", installed);
  WriteRemovalManifest(work / "every-removal", installed, removed);
  fs::remove_all(removed);

  const std::string status = std::string("/status=") + kBenchPackage;
  const std::vector<RunKind> kinds = {
      {"install", {"/quiet"}, false, true, (work / "every-install").string()},
      {"preview of the install",
       {"/whatif", "/quiet"},
       false,
       false,
       (work / "every-reading").string()},
      {"status", {status}, true, false, (work / "every-reading-installed").string()},
      {"preview of the removal",
       {"/whatif", "/quiet", uninstall},
       true,
       false,
       (work / "every-reading-installed").string()},
      {"removal", {"/quiet", uninstall}, true, true, (work / "every-removal").string()},
  };
  std::vector<std::vector<Timing>> runs(kinds.size());
  std::vector<std::vector<Timing>> floors(kinds.size());
  const fs::path host = work / "every-host";
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const RunKind& kind = kinds[k];
      const fs::path& from = kind.on_installed ? installed : original;
      std::vector<std::string> command = {programs.installer};
      command.insert(command.end(), kind.arguments.begin(), kind.arguments.end());
      fs::copy(from, host, fs::copy_options::recursive);
      runs[k].push_back(RunProcess(command, host));
      fs::remove_all(host);
      fs::copy(from, host, fs::copy_options::recursive);
      floors[k].push_back(RunProcess({programs.io_floor, kind.floor_manifest}, host));
      fs::remove_all(host);
    }
  }
  std::printf("Every kind of run, %ld entries (%.1f MB), %d items, %d toolbar files:\n",
              shape.entries, MegaBytes(fs::file_size(original / "zrCommands")), shape.items,
              shape.toolbars);
  std::printf("  %-24s %8s %15s %8s %6s %9s %11s\n", "run", "run s", "runs from..to", "floor s",
              "ratio", "peak MB", "/ install");
  const Timing install = Median(runs[0]);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const Timing run = Median(runs[k]);
    const Timing floor = Median(floors[k]);
    std::printf("  %-24s %8.3f %7.3f..%-6.3f %8.3f %6.2f %9.1f %11.2f\n", kinds[k].name,
                run.seconds, run.fastest, run.slowest, floor.seconds, run.seconds / floor.seconds,
                run.peak_mb, run.seconds / install.seconds);
  }
  std::printf("\n");
  for (const char* made : {"every-original", "every-installed", "every-install", "every-reading",
                           "every-reading-installed", "every-removal"}) {
    fs::remove_all(work / made);
  }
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

void PrintPhasesHeader() {
  std::printf("%10s %7s %-14s %8s %8s %8s %8s\n", "entries", "items", "ms", "start", "registry",
              "syncing", "toolbars");
}

void PrintPhases(const Result& r) {
  const auto row = [&r](const char* who, const Phases& p) {
    std::printf("%10ld %7d %-14s %8.1f %8.1f %8.1f %8.1f\n", r.shape.entries, r.shape.items, who,
                p[0], p[1], p[2], p[3]);
  };
  row("installer", r.run_phases);
  row("durable floor", r.floor_phases);
}

void PrintSpread(const char* who, const Timing& t) {
  std::printf("  %-40s %.3f s (runs from %.3f to %.3f s)\n", who, t.seconds, t.fastest, t.slowest);
}

// The installer on fresh copies of the small example host, taking turns with
// a program that only starts and exits there: medians of many runs, as each
// takes about a millisecond.
void MeasureSmallHost(const Programs& programs, const fs::path& work, const fs::path& example) {
  const int repeats = 31;
  std::vector<Timing> runs;
  std::vector<Timing> bare;
  const fs::path host = work / "small";
  for (int repeat = 0; repeat < repeats; ++repeat) {
    fs::copy(example, host, fs::copy_options::recursive);
    runs.push_back(RunProcess({programs.installer}, host));
    bare.push_back(RunProcess({programs.start_exit}, host));
    fs::remove_all(host);
  }
  const Timing run = Median(runs);
  const Timing start_exit = Median(bare);
  std::printf("Small example host, median of %d runs each, taking turns:\n", repeats);
  PrintSpread("installer", run);
  PrintSpread("a program that only starts and exits", start_exit);
  std::printf("  ratio: %.2f\n\n", run.seconds / start_exit.seconds);
}

}  // namespace

const HostShape kBase = {1000000, 2000, 5000, 200};

void PrintInstallBesideFloors(const Result& result) {
  const HostShape& shape = result.shape;
  std::printf(
      "Host: registry of %ld entries (%.1f MB), %d items (every other one replacing an\n"
      "entry), %d toolbar files of %d lines (%.1f MB).\n",
      shape.entries, result.registry_mb, shape.items, shape.toolbars, shape.toolbar_lines,
      result.toolbars_mb);
  PrintSpread("installer", result.run);
  PrintSpread("I/O floor", result.floor);
  PrintSpread("I/O floor with a durable registry swap", result.durable_floor);
  PrintSpread("  and every change made durable", result.crash_safe_floor);
  std::printf(
      "  installer / floor: %.2f; installer / durable floor: %.2f; installer / crash-safe "
      "floor: %.2f\n",
      result.run.seconds / result.floor.seconds, result.run.seconds / result.durable_floor.seconds,
      result.run.seconds / result.crash_safe_floor.seconds);
  std::printf("  installer's peak memory: %.1f MB (%.2f x the registry)\n\n", result.run.peak_mb,
              result.run.peak_mb / result.registry_mb);
}

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 5 || argc == 6) && std::string(argv[1]) == "--generate") {
    HostShape shape = kBase;
    if (argc >= 5) {
      shape.entries = std::stol(argv[3]);
      shape.items = std::stoi(argv[4]);
    }
    if (argc == 6) {
      shape.toolbars = std::stoi(argv[5]);
    }
    GenerateLargeHost(argv[2], shape);
    return 0;
  }
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: fenro_bench INSTALLER INSTALLER_DYNAMIC IO_FLOOR PHASE_CLOCK START_EXIT "
                 "EXAMPLE_HOST [PARENT_FOLDER]\n"
                 "       fenro_bench --generate FOLDER [ENTRIES ITEMS [TOOLBARS]]\n");
    return 2;
  }
  Programs programs;
  programs.installer = fs::absolute(argv[1]).string();
  programs.installer_dynamic = fs::absolute(argv[2]).string();
  programs.io_floor = fs::absolute(argv[3]).string();
  programs.phase_clock = fs::absolute(argv[4]).string();
  programs.start_exit = fs::absolute(argv[5]).string();
  const fs::path example = fs::absolute(argv[6]);
  // Everything goes into a new folder of the bench's own, which is all it removes.
  const fs::path parent = fs::absolute(argc > 7 ? argv[7] : fs::temp_directory_path());
  fs::create_directories(parent);
  std::string work_name = (parent / "fenro-bench-XXXXXX").string();
  if (mkdtemp(work_name.data()) == nullptr) {
    std::perror("fenro_bench: cannot create a work folder");
    return 1;
  }
  const fs::path work = work_name;

  // FENRO_BENCH_EVERY_KIND_ONLY=1: only every kind of run on the large hosts.
  const bool every_kind_only = std::getenv("FENRO_BENCH_EVERY_KIND_ONLY") != nullptr;
  const bool install_only = std::getenv("FENRO_BENCH_INSTALL_ONLY") != nullptr;
  if (!every_kind_only && !install_only) {
    MeasureSmallHost(programs, work, example);
  }

  const HostShape& base = kBase;
  if (install_only) {
    const Result result = MeasureShape(programs, work, base);
    PrintInstallBesideFloors(result);
    PrintPhasesHeader();
    PrintPhases(result);
    fs::remove(work);
    return 0;
  }
  std::printf("Large hosts: median of %d runs each, warm page cache, taking turns.\n\n", kRepeats);
  for (const long entries : {base.entries, base.entries * 10}) {
    MeasureEveryKindOfRun(programs, work, {entries, base.items, base.toolbars, base.toolbar_lines});
  }
  if (every_kind_only) {
    fs::remove(work);
    return 0;
  }
  const Result main_result = MeasureShape(programs, work, base);
  PrintInstallBesideFloors(main_result);

  std::printf("Scaling with the registry (%d items, %d toolbar files):\n", base.items,
              base.toolbars);
  PrintHeader();
  std::vector<Result> by_registry;
  for (const long entries : {base.entries / 10, base.entries, base.entries * 10}) {
    by_registry.push_back(
        entries == base.entries
            ? main_result
            : MeasureShape(programs, work,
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
                                           : MeasureShape(programs, work,
                                                          {base.entries, items, base.toolbars,
                                                           base.toolbar_lines}));
    PrintRow(by_items.back());
  }
  std::printf("Time for 10x the items: %.2fx, then %.2fx\n\n",
              by_items[1].run.seconds / by_items[0].run.seconds,
              by_items[2].run.seconds / by_items[1].run.seconds);

  std::printf(
      "Where the time goes, by phase (median of 3 runs each with the phase clock, which\n"
      "notes the moments of the file operations that end each phase, preloaded into the\n"
      "installer linked dynamically and into the floor):\n");
  PrintPhasesHeader();
  for (const Result* result :
       {&by_registry[0], &by_registry[1], &by_registry[2], &by_items[0], &by_items[2]}) {
    PrintPhases(*result);
  }
  fs::remove(work);
  return 0;
}
