#include "installer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Starts the installer in `folder` with its standard output on `output_fd`.
pid_t Spawn(const fs::path& folder, int output_fd, rlim_t file_size_limit) {
  const pid_t child = fork();
  if (child != 0) {
    return child;
  }
  const int null_in = open("/dev/null", O_RDONLY);
  const rlimit limit = {file_size_limit, file_size_limit};
  if (null_in < 0 || output_fd < 0 || dup2(null_in, 0) < 0 || dup2(output_fd, 1) < 0 ||
      chdir(folder.c_str()) != 0 || signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
      (file_size_limit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0)) {
    _exit(127);
  }
  execl(FENRO_INSTALLER_PATH, FENRO_INSTALLER_PATH, "an-argument-to-ignore", nullptr);
  _exit(127);
}

}  // namespace

pid_t StartInstaller(const fs::path& folder, const fs::path& output_file, rlim_t file_size_limit) {
  const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t child = Spawn(folder, out, file_size_limit);
  close(out);
  return child;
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

// The output goes through a pipe, so that a file size limit does not cut it.
InstallerRun RunInstaller(const fs::path& folder, rlim_t file_size_limit) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    return {};
  }
  const pid_t child = Spawn(folder, pipe_ends[1], file_size_limit);
  close(pipe_ends[1]);
  InstallerRun run;
  std::thread reader([&run, fd = pipe_ends[0]] {
    char buffer[1 << 16];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
      run.output.append(buffer, static_cast<std::size_t>(got));
    }
  });
  run.status = WaitForInstaller(child);
  reader.join();
  close(pipe_ends[0]);
  return run;
}
