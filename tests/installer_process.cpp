#include "installer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_support.h"

namespace fs = std::filesystem;

pid_t StartInstaller(const fs::path& folder, const fs::path& output_file, rlim_t file_size_limit) {
  const pid_t child = fork();
  if (child != 0) {
    return child;
  }
  const int null_in = open("/dev/null", O_RDONLY);
  const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const rlimit limit = {file_size_limit, file_size_limit};
  if (null_in < 0 || out < 0 || dup2(null_in, 0) < 0 || dup2(out, 1) < 0 ||
      chdir(folder.c_str()) != 0 || signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
      (file_size_limit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0)) {
    _exit(127);
  }
  execl(FENRO_INSTALLER_PATH, FENRO_INSTALLER_PATH, "an-argument-to-ignore", nullptr);
  _exit(127);
}

int WaitForInstaller(pid_t child) {
  int wait_status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (waitpid(child, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &wait_status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

InstallerRun RunInstaller(const fs::path& folder, rlim_t file_size_limit) {
  const fs::path output_file = folder.parent_path() / (folder.filename().string() + ".stdout");
  InstallerRun run;
  run.status = WaitForInstaller(StartInstaller(folder, output_file, file_size_limit));
  run.output = ReadBytes(output_file);
  fs::remove(output_file);
  return run;
}
