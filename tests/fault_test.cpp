// End-to-end faults: the built installer on a full disk, with a failing read,
// killed at random moments, with standard input closed, and on inputs with huge
// and very many lines. Whatever happens, every host file must hold either its
// old bytes or exactly what a complete run leaves, no other file may change,
// and a run that ends with 0 must have done all its work.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "installer_process.h"
#include "large_host.h"
#include "same_bytes.h"
#include "scenario_host.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The run's own work file, which may hold anything after a fault.
const char kToolbarList[] = "temp/Fenro_tbList.tmp";
// The install record of the complete run's package.
const char kRecord[] = "Fenro/GearKit/Fenro_Installed.txt";

// Files a run may leave beside the host's: its work file, and when it was
// killed, its lock file, its journal, a scratch file it was writing and the
// empty folder it made for its record. The record itself is written ahead of
// the work, and may hold what the run was about to do: a test checks it on
// its own.
bool IsRunFile(const std::string& path) {
  return path == kToolbarList || path == "temp/Fenro_Installer.lock" ||
         path == "temp/Fenro_Journal.txt" || path.ends_with(".fenro-scratch") || path == "Fenro" ||
         path == "Fenro/BenchPkg" || path == "Fenro/GearKit" ||
         path.ends_with("/Fenro_Installed.txt");
}

std::string Describe(const Tree& tree, const std::string& path) {
  const auto found = tree.find(path);
  return found == tree.end() ? "<absent>" : std::to_string(found->second.size()) + " bytes";
}

// Every file holds its old bytes (or is absent, as before) or its complete
// bytes: no file, old or new, is ever allowed to stand between the two.
void ExpectOldOrComplete(const Tree& before, const Tree& complete, const Tree& actual,
                         const std::string& label) {
  std::set<std::string> paths;
  for (const Tree* tree : {&before, &complete, &actual}) {
    for (const auto& entry : *tree) {
      paths.insert(entry.first);
    }
  }
  for (const std::string& path : paths) {
    if (IsRunFile(path)) {
      continue;
    }
    const auto old_file = before.find(path);
    const auto new_file = complete.find(path);
    const auto now = actual.find(path);
    const bool as_before = old_file == before.end()
                               ? now == actual.end()
                               : now != actual.end() && now->second == old_file->second;
    const bool as_complete = new_file == complete.end()
                                 ? now == actual.end()
                                 : now != actual.end() && now->second == new_file->second;
    EXPECT_TRUE(as_before || as_complete)
        << label << ": " << path << " holds " << Describe(actual, path) << ", before "
        << Describe(before, path) << ", complete " << Describe(complete, path);
  }
}

// The complete-run host folder, built in `where`.
fs::path CopyExampleHost(const fs::path& where) {
  const fs::path host = where / "host";
  PrepareScenarioHost(kCompleteRun, host);
  return host;
}

bool HaveStrace() {
  return std::system("strace -V >/dev/null 2>&1") == 0;
}

// Runs the installer in `host` under strace with `strace_arguments` (and the
// installer's `arguments`), its
// standard output in the file "output" beside the host; returns its exit
// status, -1 when it did not exit. (The leak checker of a sanitizer build
// cannot run under strace.)
int RunUnderStrace(const fs::path& host, const std::string& strace_arguments,
                   const std::string& arguments = "") {
  const std::string command =
      "cd '" + host.string() + "' && ASAN_OPTIONS=detect_leaks=0 strace -f " + strace_arguments +
      " " + FENRO_INSTALLER_PATH + " " + arguments + " </dev/null >../output 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(FaultTest, FullDiskEndsCompleteOrSaysSoAndLosesNothing) {
  const Tree before = ReadTree(kBaseHost);
  const Tree complete = ExpectedHostAfter(kCompleteRun);
  int completed = 0;
  int stopped = 0;
  for (rlim_t limit = 0; limit <= 4000; limit += 27) {
    ScopedTempDir dir;
    const fs::path host = CopyExampleHost(dir.path());
    const InstallerRun run = RunInstaller(host, limit);
    const std::string label = "limit " + std::to_string(limit);
    const Tree actual = ReadTree(host);
    ExpectOldOrComplete(before, complete, actual, label);
    if (run.status == 0) {
      ++completed;
      ExpectOldOrComplete(complete, complete, actual, label + ", ended with 0");
      EXPECT_EQ(actual.at(kRecord), complete.at(kRecord)) << label;
    } else {
      ++stopped;
      EXPECT_EQ(run.status, 255) << label;
      EXPECT_TRUE(LastMessage(run.output).starts_with("[Fenro Installer]\n")) << label;
    }
  }
  // The sweep covers both sides of the largest file the run writes (its
  // journal, which holds the new record and toolbar blocks).
  EXPECT_GT(completed, 0);
  EXPECT_GT(stopped, 0);
}

TEST(FaultTest, RegistryReadErrorStopsTheRunBeforeAnythingChanges) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace, which injects the read error, is not installed";
  }
  ScopedTempDir dir;
  const fs::path original = CopyExampleHost(dir.path());
  std::string registry;
  for (int i = 0; i < 100000; ++i) {  // some megabytes
    registry.append("cmd").append(std::to_string(i)).append(",$do something\r\n");
  }
  WriteBytes(original / "zrCommands", registry);
  const Tree before = ReadTree(original);
  const Tree complete = [&] {
    const fs::path reference = dir.path() / "reference";
    fs::copy(original, reference, fs::copy_options::recursive);
    EXPECT_EQ(RunInstaller(reference).status, 0);
    return ReadTree(reference);
  }();

  // The n-th read of zrCommands fails: the one that reads it whole, the one
  // that finds its end, and one the run does not make. The run must stop
  // before anything changes, or, where the failed read was not one it needed,
  // complete the whole work.
  int stopped = 0;
  for (const int failing_read : {1, 2, 3}) {
    const fs::path host = dir.path() / ("host" + std::to_string(failing_read));
    fs::copy(original, host, fs::copy_options::recursive);
    const int status = RunUnderStrace(
        host, "-o /dev/null -P zrCommands -e trace=read -e inject=read:error=EIO:when=" +
                  std::to_string(failing_read));
    const std::string label = "read " + std::to_string(failing_read) + " fails";
    const Tree after = ReadTree(host);
    if (status == 255) {
      ++stopped;
      EXPECT_EQ(LastMessage(ReadBytes(dir.path() / "output")),
                "[Fenro Installer]\nError reading File zrCommands\nPress Enter to continue...\n")
          << label;
      EXPECT_TRUE(after == before) << label << ": a host file changed";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << label;
      EXPECT_TRUE(after == complete) << label << ": the run ended with 0 but is not complete";
    }
  }
  EXPECT_GT(stopped, 0);
}

// The new registry is on the disk before it takes the old one's place, so that
// a power cut leaves the old registry or the new one, never an empty file.
// Every new file is flushed to disk before it gets its name, so a crash leaves
// the old file or the new one whole; the install record is written ahead of
// the registry, so a run stopped after the registry changed has a record of it;
// no scratch file is ever readable by others.
TEST(FaultTest, NewFilesArePrivateAndSyncedBeforeTheirNamesAndTheRecordComesFirst) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace, which shows the system calls, is not installed";
  }
  ScopedTempDir dir;
  const fs::path host = CopyExampleHost(dir.path());

  const int status = RunUnderStrace(
      host, "-o ../calls -y -e trace=openat,fsync,fdatasync,rename,renameat,renameat2,linkat");

  EXPECT_EQ(status, 0);
  const std::string calls = ReadBytes(dir.path() / "calls");
  // Where the scratch file gets the name: renameat's last argument, or
  // renameat2's before its flag.
  const auto named = [&](const std::string& name) {
    return std::min(calls.find("\"" + name + "\")"), calls.find("\"" + name + "\", RENAME"));
  };
  for (const std::string name : {"zrCommands", "Fenro Sheets.t", "Fenro_Installed.txt"}) {
    ASSERT_NE(named(name), std::string::npos) << name << "\n" << calls;
    EXPECT_LT(calls.find(name + ".fenro-scratch>)"), named(name)) << name << "\n" << calls;
  }
  EXPECT_LT(named("Fenro_Installed.txt"), named("zrCommands")) << calls;
  // Every scratch file is made readable and writable by the run's user alone.
  for (const std::string name :
       {"zrCommands", "Fenro Sheets.t", "Fenro_Installed.txt", "Fenro_tbList.tmp"}) {
    const auto made = calls.find("\"" + name + ".fenro-scratch\", O_WRONLY|O_CREAT|O_EXCL");
    ASSERT_NE(made, std::string::npos) << name << "\n" << calls;
    const std::string call = calls.substr(made, calls.find('\n', made) - made);
    EXPECT_NE(call.find(", 0600)"), std::string::npos) << call;
  }
}

// The toolbar folder is a link to a folder outside the host: its toolbars are
// read, but none is ever opened for writing there, not even before the guard
// refuses the change.
TEST(FaultTest, NoFileOutsideTheHostIsOpenedForWriting) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace, which shows the opens, is not installed";
  }
  ScopedTempDir dir;
  const fs::path host = CopyExampleHost(dir.path());
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  fs::rename(host / "supp", outside / "supp");
  fs::create_directory_symlink(outside / "supp", host / "supp");

  RunUnderStrace(host, "-o ../calls -y -e trace=open,openat,openat2", "/q");

  const std::string calls = ReadBytes(dir.path() / "calls");
  ASSERT_NE(calls.find((outside / "supp").string()), std::string::npos) << "never read outside";
  std::istringstream lines(calls);
  for (std::string line; std::getline(lines, line);) {
    const bool writes =
        line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos;
    EXPECT_FALSE(writes && line.find(outside.string()) != std::string::npos) << line;
  }
}

// The toolbar list a run writes is read back from what it planned to write,
// never from the disk, where the list is put in place only when the plan is
// carried out: a read error in the list file on disk does not reach the run,
// which ends complete.
TEST(FaultTest, ReadErrorInTheToolbarListFileDoesNotReachTheRun) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace, which injects the read error, is not installed";
  }
  ScopedTempDir dir;
  const fs::path host = CopyExampleHost(dir.path());
  WriteBytes(host / kToolbarList, "stale\r\n");  // there, so strace follows it by name

  const int status = RunUnderStrace(host, "-o /dev/null -P " + (host / kToolbarList).string() +
                                              " -e trace=read -e inject=read:error=EIO:when=1+");

  EXPECT_EQ(status, 0);
  EXPECT_TRUE(SameTree(ReadTree(host), ExpectedHostAfter(kCompleteRun)));
}

// A toolbar too large to be read whole is scanned line by line; a read error
// part way through that scan makes it one that cannot be read, and the button
// it already carries (at its end) is not added a second time.
TEST(FaultTest, ReadErrorInALargeToolbarNamesIt) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace, which injects the read error, is not installed";
  }
  ScopedTempDir dir;
  const fs::path host = CopyExampleHost(dir.path());
  std::string toolbar = "# target=2\r\n";
  while (toolbar.size() < (17u << 20)) {
    toolbar += std::string(1000, 'x') + "\r\n";
  }
  toolbar += "command=!GearKit\r\n";
  WriteBytes(host / "supp/Big.t", toolbar);

  const int status = RunUnderStrace(host, "-o /dev/null -P " + (host / "supp/Big.t").string() +
                                              " -e trace=read -e inject=read:error=EIO:when=5");

  EXPECT_EQ(status, 255);
  EXPECT_EQ(LastMessage(ReadBytes(dir.path() / "output")),
            ErrorMessage("Error reading File supp\\Big.t"));
  EXPECT_TRUE(SameBytes(ReadBytes(host / "supp/Big.t"), toolbar));
}

// Another program changes the registry once while the run merges it: the run
// reads and merges it again and ends complete, the other program's line kept.
TEST(FaultTest, RegistryChangedOnceIsMergedAgain) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace, which holds the run at the right moment, is not installed";
  }
  ScopedTempDir dir;
  const fs::path host = CopyExampleHost(dir.path());
  const fs::path scratch = host / "zrCommands.fenro-scratch";
  // The first scratch file of the registry is held for two seconds before it
  // is flushed and put in place: the other program changes the registry then.
  const std::string strace_arguments = "-o /dev/null -P " + scratch.string() +
                                       " -e trace=fsync -e inject=fsync:delay_enter=2000000:when=1";
  std::thread run([&] { EXPECT_EQ(RunUnderStrace(host, strace_arguments), 0); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(scratch) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string other_line = "other,$added meanwhile\r\n";
  WriteBytes(host / "zrCommands", ReadBytes(host / "zrCommands") + other_line);
  run.join();

  std::string expected = ExpectedHostAfter(kCompleteRun).at("zrCommands");
  const std::string before_items = "plot,$plot /dialog\r\n";
  expected.insert(expected.find(before_items) + before_items.size(), other_line);
  EXPECT_TRUE(SameBytes(ReadBytes(host / "zrCommands"), expected));
}

TEST(FaultTest, RegistryTooLargeForTheMemoryStopsTheRunBeforeAnythingChanges) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  ScopedTempDir dir;
  const fs::path original = CopyExampleHost(dir.path());
  // 40 MB in one line: with 80 MB of address space the file fits, but not the
  // copies of a line too long to be kept as a part of it; with 30 MB not even
  // the file.
  WriteBytes(original / "zrCommands", "a,1\r\n" + std::string(40 << 20, 'x') + ",2\r\n");
  const Tree before = ReadTree(original);
  for (const char* limit : {"80000", "30000"}) {
    const fs::path host = dir.path() / (std::string("host") + limit);
    fs::copy(original, host, fs::copy_options::recursive);
    const std::string command = "cd '" + host.string() + "' && ulimit -v " + limit + " && " +
                                FENRO_INSTALLER_PATH + " </dev/null >../output 2>/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << limit;
    EXPECT_EQ(LastMessage(ReadBytes(dir.path() / "output")),
              "[Fenro Installer]\nError reading File zrCommands\nPress Enter to continue...\n")
        << limit;
    EXPECT_TRUE(ReadTree(host) == before) << limit << ": a host file changed";
  }
}

// Memory that runs out before the prompts are loaded (an uninstall loads
// none; an install may run out reading them) still ends in a message and -1,
// never in an abort.
TEST(FaultTest, MemoryRunningOutBeforeThePromptsAreLoadedEndsInAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  ScopedTempDir dir;
  const fs::path host = CopyExampleHost(dir.path());
  ASSERT_EQ(RunInstaller(host).status, 0);
  const std::string huge = std::string(40 << 20, 'x') + "\r\n";
  WriteBytes(host / "zrCommands", ReadBytes(host / "zrCommands") + "a," + huge);
  WriteBytes(host / "temp/Fenro_Installer_Prompts.tmp",
             ReadBytes(host / "temp/Fenro_Installer_Prompts.tmp") + huge);
  for (const char* limit : {"9000", "30000", "60000"}) {
    for (const std::string arguments : {"/uninstall=GearKit", ""}) {
      const std::string command = "cd '" + host.string() + "' && ulimit -v " + limit + " && " +
                                  FENRO_INSTALLER_PATH + " " + arguments +
                                  " </dev/null >../output 2>/dev/null";
      const int status = std::system(command.c_str());
      const std::string what = std::string(limit) + " " + arguments;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << what;
      const std::string message = LastMessage(ReadBytes(dir.path() / "output"));
      EXPECT_TRUE(message.starts_with("[") && message.ends_with("Press Enter to continue...\n"))
          << what << ": " << message;
    }
  }
}

// A toolbar too large for the memory left is one that cannot be read: named,
// the other toolbars done, and no new toolbar made, as it may be the target's.
TEST(FaultTest, ToolbarTooLargeForTheMemoryIsNamedNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  ScopedTempDir dir;
  const fs::path host = CopyExampleHost(dir.path());
  const std::string big = "# target=4\r\n" + std::string(15 << 20, 'x') + "\r\n";
  WriteBytes(host / "supp/Big.t", big);
  const std::string command = "cd '" + host.string() + "' && ulimit -v 12000 && " +
                              FENRO_INSTALLER_PATH + " </dev/null >../output 2>/dev/null";

  const int status = std::system(command.c_str());

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255);
  EXPECT_EQ(LastMessage(ReadBytes(dir.path() / "output")),
            "[Fenro Installer]\nError reading File supp\\Big.t\nPress Enter to continue...\n");
  Tree expected = ExpectedHostAfter(kCompleteRun);
  expected.erase("supp/Fenro Sheets.t");
  std::string& record = expected.at(kRecord);
  record.erase(record.find("created\t"), record.find("end\r\n") - record.find("created\t"));
  expected["supp/Big.t"] = big;
  expected[kToolbarList] = "Big.t\r\n" + expected[kToolbarList];
  EXPECT_TRUE(ReadTree(host) == expected);
}

TEST(FaultTest, ClosedStandardInputCannotTakeTheDescriptionsPlace) {
  ScopedTempDir dir;
  const fs::path host = CopyExampleHost(dir.path());
  const std::string command =
      "cd '" + host.string() + "' && " + FENRO_INSTALLER_PATH + " <&- >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Tree complete = ExpectedHostAfter(kCompleteRun);
  ExpectOldOrComplete(complete, complete, ReadTree(host), "standard input closed");
}

// An output nobody reads any more is a failed write to the run, not a signal
// that ends it: the work is done and the status is the work's.
TEST(FaultTest, ClosedOutputChangesNoExitStatus) {
  ScopedTempDir dir;
  const fs::path host = CopyExampleHost(dir.path());
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  close(output[0]);
  const pid_t child = fork();
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    if (input < 0 || dup2(input, 0) < 0 || dup2(output[1], 1) < 0 || chdir(host.c_str()) != 0) {
      _exit(127);
    }
    execl(FENRO_INSTALLER_PATH, FENRO_INSTALLER_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);
  EXPECT_EQ(WaitForInstaller(child), 0);
  EXPECT_EQ(ReadTree(host), ExpectedHostAfter(kCompleteRun));
}

TEST(FaultTest, KilledAtRandomMomentsEveryHostFileIsOldOrComplete) {
  ScopedTempDir dir;
  const fs::path original = dir.path() / "original";
  GenerateLargeHost(original, {50000, 200, 200, 200});
  const Tree before = ReadTree(original);

  const fs::path reference = dir.path() / "reference";
  fs::copy(original, reference, fs::copy_options::recursive);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunInstaller(reference).status, 0);
  const auto run_time = std::chrono::steady_clock::now() - start;
  const Tree complete = ReadTree(reference);
  ASSERT_NE(complete.at("zrCommands"), before.at("zrCommands"));

  // Kill moments spread evenly, each at a random point of its own slice, over
  // one and a half run times, so that every phase of the run is hit.
  const int attempts = 40;
  const auto slice =
      std::chrono::duration_cast<std::chrono::microseconds>(run_time * 3 / 2) / attempts;
  std::mt19937 random(20261212);
  std::uniform_int_distribution<long long> within_slice(0, slice.count());
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const fs::path host = dir.path() / ("killed" + std::to_string(attempt));
    fs::copy(original, host, fs::copy_options::recursive);
    const long long delay = attempt * slice.count() + within_slice(random);
    const pid_t child = StartInstaller(host, dir.path() / "output");
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    const Tree actual = ReadTree(host);
    const std::string label = "killed after " + std::to_string(delay) + " us";
    const std::string& registry = actual.at("zrCommands");
    EXPECT_TRUE(registry == before.at("zrCommands") || registry == complete.at("zrCommands"))
        << label << ": zrCommands holds " << registry.size() << " bytes";
    ExpectOldOrComplete(before, complete, actual, label);
    // The next run removes what the killed one left (lock and scratch files)
    // and ends as an undisturbed run, its record too; only its list also
    // names the toolbars the killed run made.
    EXPECT_EQ(RunInstaller(host).status, 0) << label;
    Tree rerun = ReadTree(host);
    Tree undisturbed = complete;
    rerun.erase(kToolbarList);
    undisturbed.erase(kToolbarList);
    EXPECT_TRUE(SameTree(rerun, undisturbed)) << label;
    fs::remove_all(host);
  }
  // Where the kills land depends on the machine's load, so only the guarantee
  // is asserted, not that both registry outcomes were seen.
}

TEST(FaultTest, RegistryChangedDuringTheRunIsReadAgainNotOverwritten) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  GenerateLargeHost(host, {300000, 200, 20, 20});
  const std::string registry_path = (host / "zrCommands").string();

  // Another program appends 200 lines, one every millisecond, while the run
  // reads, merges and replaces the registry.
  const pid_t child = StartInstaller(host, dir.path() / "output");
  const int appended = 200;
  for (int i = 0; i < appended; ++i) {
    const int fd = open(registry_path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string line = "appended" + std::to_string(i) + ",$x\r\n";
    ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const int status = WaitForInstaller(child);

  const std::string registry = ReadBytes(host / "zrCommands");
  int lost = 0;
  for (int i = 0; i < appended; ++i) {
    lost += registry.find("\nappended" + std::to_string(i) + ",") == std::string::npos ? 1 : 0;
  }
  // Only a line appended between the last check and the rename can be lost.
  EXPECT_LE(lost, 2);
  // The run either merged a registry that held still, or said it could not.
  EXPECT_TRUE(status == 0 || status == 255) << status;
  if (status == 0) {
    EXPECT_NE(registry.find("\nBenchPkg,$load Fenro\\BenchPkg\\BenchPkg.zrm\r\n"),
              std::string::npos);
  }
}

TEST(FaultTest, HugeLinesAndManyLines) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  const std::string long_welcome(2 << 20, 'W');
  const std::string long_hint(1 << 20, 'h');
  std::string prompts = ReadBytes(kBaseHost / "temp/Fenro_Installer_Prompts.tmp");
  const auto welcome_at = prompts.find("Welcome to the Fenro package installer.");
  prompts.replace(welcome_at, std::string("Welcome to the Fenro package installer.").size(),
                  long_welcome);
  WriteBytes(host / "temp/Fenro_Installer_Prompts.tmp", prompts);

  std::string description = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nY\r\nN\r\nN\r\nN\r\n" +
                            long_hint + "\r\n\r\n\r\n\r\n\r\nPkg\r\n";
  std::string expected_registry;
  for (int i = 0; i < 100000; ++i) {
    expected_registry.append("c").append(std::to_string(i)).append(",$x\r\n");
  }
  expected_registry += "long," + std::string(3 << 20, 'L') + "\r\n";
  WriteBytes(host / "zrCommands", expected_registry);
  expected_registry += "Pkg,$load Fenro\\Pkg\\Pkg.zrm\r\n";
  for (int i = 0; i < 2000; ++i) {
    const std::string item = "item" + std::to_string(i);
    description += item + "\r\n";
    expected_registry += item + ",$load Fenro\\Pkg\\" + item + ".zrm\r\n";
  }
  WriteBytes(host / "temp/Fenro_Installation.tmp", description);

  std::string toolbar = "# target=2\r\n";
  for (int k = 0; k < 100000; ++k) {
    toolbar += "line " + std::to_string(k) + "\r\n";
  }
  toolbar += std::string(2 << 20, 'T') + "\r\n";
  WriteBytes(host / "supp/Big.t", toolbar);

  const InstallerRun run = RunInstaller(host);
  EXPECT_EQ(run.status, 0);
  // The whole welcome on standard output; its box shows it shortened.
  EXPECT_TRUE(run.output.starts_with(long_welcome +
                                     "\nPress OK to install the package into this host.\n"
                                     "[Fenro Installer - Welcome]\nWWW"));
  EXPECT_TRUE(SameBytes(ReadBytes(host / "zrCommands"), expected_registry));
  EXPECT_TRUE(SameBytes(
      ReadBytes(host / "supp/Big.t"),
      toolbar + "\r\n#ITEM 50\r\nITEM=button\r\nicon=Pkg.bmp\r\ncommand=!Pkg\r\nhint=" + long_hint +
          "\r\n"));
  EXPECT_EQ(ReadTree(host / "supp").size(), 1u) << "target 2 had its toolbar; no new file";
}

namespace {

// How many times the run of `arguments` in a copy of `host` makes each of
// `calls` (strace's names), in the order strace names them.
std::vector<std::pair<std::string, int>> CallsOfTheRun(const fs::path& host,
                                                       const std::string& arguments,
                                                       const std::set<std::string>& calls) {
  const fs::path trace = host.parent_path() / "trace";
  const std::string command = "cd '" + host.string() +
                              "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o '" +
                              trace.string() + "' " + FENRO_INSTALLER_PATH + " " + arguments +
                              " </dev/null >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::map<std::string, int> counted;
  std::istringstream lines(ReadBytes(trace));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('(');
    const std::size_t start = line.find_last_of(' ', open) + 1;
    const std::string name = open == std::string::npos ? "" : line.substr(start, open - start);
    if (calls.contains(name)) {
      ++counted[name];
    }
  }
  return {counted.begin(), counted.end()};
}

}  // namespace

// A removal killed at each of its calls that reads or changes a file leaves
// every host file as it was installed or as the removal leaves it, never
// between; once the record is gone, every file is as the removal leaves it
// (the record never goes before a change a crash may yet undo); and a second
// removal ends as an undisturbed one.
TEST(FaultTest, RemovalKilledAtEachOfItsCallsLeavesEachFileInstalledOrRemoved) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace, which kills the run at a call, is not installed";
  }
  ScopedTempDir dir;
  const fs::path installed_host = CopyExampleHost(dir.path());
  ASSERT_EQ(RunInstaller(installed_host, RLIM_INFINITY, {"/q"}).status, 0);
  const Tree installed = ReadTree(installed_host);
  const fs::path reference = dir.path() / "reference";
  fs::copy(installed_host, reference, fs::copy_options::recursive);
  ASSERT_EQ(RunInstaller(reference, RLIM_INFINITY, {"/q", "/uninstall"}).status, 0);
  const Tree removed = ReadTree(reference);

  const std::set<std::string> file_calls = {
      "openat", "close",    "read",       "pread64",    "write",           "ftruncate", "fsync",
      "syncfs", "renameat", "renameat2",  "unlinkat",   "linkat",          "mkdirat",   "fchmod",
      "fchown", "flock",    "getdents64", "newfstatat", "copy_file_range", "openat2"};
  const fs::path traced = dir.path() / "traced";
  fs::copy(installed_host, traced, fs::copy_options::recursive);
  const auto calls = CallsOfTheRun(traced, "/q /uninstall", file_calls);
  ASSERT_FALSE(calls.empty());
  for (const auto& [call, count] : calls) {
    for (int when = 1; when <= count; ++when) {
      const std::string label = "killed at " + call + " #" + std::to_string(when);
      const fs::path host = dir.path() / "killed";
      fs::remove_all(host);
      fs::copy(installed_host, host, fs::copy_options::recursive);
      RunUnderStrace(host,
                     "-qq -o /dev/null -e trace=" + call + " -e inject=" + call +
                         ":signal=SIGKILL:when=" + std::to_string(when),
                     "/q /uninstall");
      const Tree actual = ReadTree(host);
      ExpectOldOrComplete(installed, removed, actual, label);
      if (!actual.contains(kRecord)) {
        for (const auto& [path, bytes] : actual) {
          EXPECT_TRUE(IsRunFile(path) || (removed.contains(path) && removed.at(path) == bytes))
              << label << ": the record is gone, and " << path << " is not as removed";
        }
      }
      EXPECT_EQ(RunInstaller(host, RLIM_INFINITY, {"/q", "/uninstall"}).status, 0) << label;
      EXPECT_TRUE(SameTree(ReadTree(host), removed)) << label;
    }
  }
}
