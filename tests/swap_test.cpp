// A folder of the host swapped for a link to a folder outside while a
// privileged run works in a user's host: nothing outside ever changes. The run
// holds the folders it walked, so a change it looked at lands where it looked.
// Root runs the installer in a host owned by a user; outside is root's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "installer_process.h"
#include "scenario_host.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kUser = 4321;
constexpr gid_t kGroup = 4322;

// Every file and folder below `root` with its bytes (files), its owner and
// its permission bits: what a write, a new owner or a removal would change.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info;
    lstat(entry.path().c_str(), &info);
    std::string facts = std::to_string(info.st_uid);
    facts.append(":").append(std::to_string(info.st_gid));
    facts.append(":").append(std::to_string(info.st_mode));
    if (S_ISREG(info.st_mode)) {
      facts.append(":").append(ReadBytes(entry.path()));
    }
    snapshot[fs::relative(entry.path(), root).string()] = facts;
  }
  return snapshot;
}

class SwapTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root";
    }
    if (std::system("strace -V >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "strace, which holds the run at the moment of the swap, is not installed";
    }
    fs::permissions(dir.path(), fs::perms::all);
    PrepareScenarioHost(kCompleteRun, host);
  }

  // Gives the host to the user, as a host the user may change.
  void GiveHostToUser() const {
    for (const auto& entry : fs::recursive_directory_iterator(host)) {
      ASSERT_EQ(lchown(entry.path().c_str(), kUser, kGroup), 0);
    }
    ASSERT_EQ(chown(host.c_str(), kUser, kGroup), 0);
  }

  // A folder outside that only root may change, holding a copy of the host's
  // `folder`, so that every name the run uses there is found there too.
  fs::path MakeOutside(const std::string& folder) const {
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    if (fs::exists(host / folder)) {
      fs::copy(host / folder, outside, fs::copy_options::recursive);
    }
    for (const auto& entry : fs::recursive_directory_iterator(outside)) {
      lchown(entry.path().c_str(), 0, 0);
    }
    fs::permissions(outside, fs::perms::owner_all);
    return outside;
  }

  // Puts a link to `outside` in the place of the host's `folder`, as the user
  // would: the folder itself moves aside.
  // Returns false when the folder is not there.
  bool SwapForLink(const std::string& folder, const fs::path& outside) const {
    std::error_code error;
    fs::rename(host / folder, host / (folder + ".real"), error);
    fs::create_symlink(outside, host / folder, error);
    return !error && lchown((host / folder).c_str(), kUser, kGroup) == 0;
  }

  // Waits until a run of the installer in the host is held by strace at the
  // call it delays: its process stays in a tracing stop for a while (every
  // other traced call stops it only for a moment). False when no run was
  // held within a minute, however busy the machine.
  bool WaitUntilHeld() const {
    const fs::path installer = fs::canonical(FENRO_INSTALLER_PATH);
    const fs::path folder = fs::canonical(host);
    int stopped_polls = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
      stopped_polls = RunInTracingStop(installer, folder) ? stopped_polls + 1 : 0;
      if (stopped_polls == 10) {  // stopped for 200 ms and more
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";

 private:
  // Whether a process of `installer` with its current folder in `folder` is
  // in a tracing stop now.
  static bool RunInTracingStop(const fs::path& installer, const fs::path& folder) {
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
      const std::string pid = process.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos ||
          fs::read_symlink(process.path() / "exe", error) != installer ||
          fs::read_symlink(process.path() / "cwd", error) != folder) {
        continue;
      }
      const std::string status = ReadBytes(process.path() / "status");
      if (status.find("\nState:\tt (tracing stop)") != std::string::npos) {
        return true;
      }
    }
    return false;
  }
};

}  // namespace

// The run is held by strace at the first call of a kind on a file of the
// folder while the folder is swapped for a link to a folder outside: at the
// look the guard judges (newfstatat on the folder held), or at the change of
// the file named, whether the change is made on the folder held or, as it
// must not be, by the file's path. The swap waits for the run to be held
// there, however long it takes to get there.
TEST_F(SwapTest, FolderSwappedDuringAChangeLeadsNothingOutside) {
  struct Case {
    bool uninstall;
    const char* folder;
    const char* calls;  // the calls the run is held at, the first of each
    const char* file;   // the file of the folder they change
  };
  const Case cases[] = {
      {false, "supp", "newfstatat", "Drawing.t"},              // looked at for the append
      {false, "supp", "openat2", "Drawing.t"},                 // opened for the append
      {false, "supp", "renameat2,rename", "Fenro Sheets.t"},   // a new toolbar named
      {false, "temp", "newfstatat", "Fenro_Installer.lock"},   // the lock looked at
      {false, "temp", "renameat,rename", "Fenro_tbList.tmp"},  // the list put in place
      {false, "Fenro", "mkdirat,mkdir", "GearKit"},            // the record's folder made
      {false, "Fenro/GearKit", "renameat,renameat2,rename", "Fenro_Installed.txt"},  // the record
      {true, "supp", "newfstatat", "Drawing.t"},                          // looked at for the cut
      {true, "supp", "ftruncate", "Drawing.t"},                           // a toolbar's end cut off
      {true, "supp", "unlinkat,unlink", "Fenro Sheets.t"},                // a new toolbar removed
      {true, "Fenro/GearKit", "unlinkat,unlink", "Fenro_Installed.txt"},  // the record removed
      {true, "temp", "unlinkat,unlink", "Fenro_Installer.lock"},          // the lock removed
  };
  for (const Case& test : cases) {
    const std::string what = std::string(test.uninstall ? "uninstall, " : "install, ") +
                             test.folder + "/" + test.file + " at " + test.calls;
    fs::remove_all(dir.path() / "outside");
    fs::remove_all(host);
    PrepareScenarioHost(kCompleteRun, host);
    if (test.uninstall) {
      ASSERT_EQ(RunInstallerUnattended(host, {"/q"}).status, 0) << what;
    }
    GiveHostToUser();
    const fs::path outside = MakeOutside(test.folder);
    const auto before = Snapshot(outside);
    // The file by its full path and, for a call that opens it from the host
    // in one, by its path from there.
    const std::string command =
        "cd '" + host.string() + "' && ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -P '" +
        (host / test.folder).string() + "' -P '" + (host / test.folder / test.file).string() +
        "' -P '" + (fs::path(test.folder) / test.file).string() + "' -e trace=" + test.calls +
        " -e inject=" + test.calls + ":delay_enter=2000000:when=1 " + FENRO_INSTALLER_PATH +
        (test.uninstall ? " /uninstall" : "") + " /q </dev/null >../output 2>&1";

    int status = -1;
    std::thread run([&] { status = std::system(command.c_str()); });
    const bool held = WaitUntilHeld();
    const bool swapped = SwapForLink(test.folder, outside);
    run.join();

    EXPECT_TRUE(held) << what << ": the run was never held";
    EXPECT_TRUE(swapped) << what << ": the folder was not there to swap";
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 255))
        << what;
    EXPECT_EQ(Snapshot(outside), before) << what << "\n" << ReadBytes(dir.path() / "output");
  }
}

// A log given through ".." of a folder (supp\..\data\install.log) while the
// run is held just after it walked into that folder, which is moved out of
// the host meanwhile: the run walks again from the host for the "..", never
// up from the folder it holds, so nothing lands beside the moved folder.
TEST_F(SwapTest, FolderMovedOutAtAClimbLeadsNothingOutside) {
  GiveHostToUser();
  fs::create_directories(host / "data");
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside / "data");
  const auto before = Snapshot(outside);
  // Held at the second openat relative to supp or of a toolbar in it: where a
  // walk climbs by "..", the climb of the walk that writes the first message
  // (the first is the look at the log's name before it), or else a later use
  // of supp (a toolbar read, a new toolbar made).
  const std::string command =
      "cd '" + host.string() + "' && ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -P '" +
      (host / "supp").string() +
      "' -P supp/Drawing.t -e trace=openat -e inject=openat:delay_enter=2000000:when=2 " +
      FENRO_INSTALLER_PATH + " /q '/log=supp\\..\\data\\install.log' </dev/null >../output 2>&1";

  int status = -1;
  std::thread run([&] { status = std::system(command.c_str()); });
  const bool held = WaitUntilHeld();
  std::error_code error;
  fs::rename(host / "supp", outside / "supp", error);
  run.join();

  EXPECT_TRUE(held) << "the run was never held";
  EXPECT_FALSE(error) << error.message();
  EXPECT_TRUE(WIFEXITED(status)) << status;
  fs::remove_all(outside / "supp");
  EXPECT_EQ(Snapshot(outside), before) << ReadBytes(dir.path() / "output");
}

// A user's process exchanges folders of the host with links to a folder
// outside, again and again, while root installs and uninstalls: nothing
// outside ever changes, whatever moment the exchange falls on. The runs are
// counted, not timed, so a busy machine makes the test slower, never red.
TEST_F(SwapTest, FoldersExchangedWithLinksInALoopLeadNothingOutside) {
  ASSERT_EQ(RunInstallerUnattended(host, {"/q"}).status, 0);
  GiveHostToUser();
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  for (const char* folder : {"supp", "temp", "Fenro"}) {
    fs::copy(host / folder, outside / folder, fs::copy_options::recursive);
    fs::create_symlink(outside / folder, host / (std::string(folder) + ".link"));
  }
  for (const auto& entry : fs::recursive_directory_iterator(outside)) {
    lchown(entry.path().c_str(), 0, 0);
  }
  const auto before = Snapshot(outside);

  std::atomic<bool> running = true;
  std::atomic<int> exchanges = 0;
  std::thread swapper([&] {
    const int folder = open(host.c_str(), O_PATH | O_DIRECTORY);
    while (running) {
      for (const std::string name : {"supp", "temp", "Fenro"}) {
        if (renameat2(folder, name.c_str(), folder, (name + ".link").c_str(), RENAME_EXCHANGE) ==
            0) {
          ++exchanges;
        }
      }
    }
    close(folder);
  });
  for (int run = 0; run < 16; ++run) {
    const std::vector<std::string> arguments = run % 2 == 0
                                                   ? std::vector<std::string>{"/q", "/uninstall"}
                                                   : std::vector<std::string>{"/q"};
    const int status = RunInstallerUnattended(host, arguments).status;
    EXPECT_TRUE(status == 0 || status == 255) << status;
  }
  running = false;
  swapper.join();

  EXPECT_GT(exchanges, 0);
  EXPECT_EQ(Snapshot(outside), before);
}
