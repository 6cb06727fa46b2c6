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

const std::vector<std::string> kIgnoredArgument = {"an-argument-to-ignore"};

// Starts the installer in `folder` with its standard output on `output_fd`,
// standard input on `input_fd` (/dev/null when -1) and the given arguments.
// Signals are left as a user's shell leaves them: a file size limit raises
// SIGXFSZ, which the installer itself must ignore.
pid_t Spawn(const fs::path& folder, int output_fd, rlim_t file_size_limit,
            const std::vector<std::string>& arguments = kIgnoredArgument, int input_fd = -1) {
  std::vector<char*> argv = {const_cast<char*>(FENRO_INSTALLER_PATH)};
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child != 0) {
    return child;
  }
  const int input = input_fd >= 0 ? input_fd : open("/dev/null", O_RDONLY);
  const rlimit limit = {file_size_limit, file_size_limit};
  if (input < 0 || output_fd < 0 || dup2(input, 0) < 0 || dup2(output_fd, 1) < 0 ||
      chdir(folder.c_str()) != 0 ||
      (file_size_limit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0)) {
    _exit(127);
  }
  execv(FENRO_INSTALLER_PATH, argv.data());
  _exit(127);
}

// Runs a started installer to its end, collecting its output from the pipe.
InstallerRun Collect(pid_t child, int output_pipe) {
  InstallerRun run;
  std::thread reader([&run, output_pipe] {
    char buffer[1 << 16];
    ssize_t got = 0;
    while ((got = read(output_pipe, buffer, sizeof buffer)) > 0) {
      run.output.append(buffer, static_cast<std::size_t>(got));
    }
  });
  run.status = WaitForInstaller(child);
  reader.join();
  close(output_pipe);
  return run;
}

}  // namespace

pid_t StartInstaller(const fs::path& folder, const fs::path& output_file, rlim_t file_size_limit,
                     const std::vector<std::string>& arguments) {
  const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t child =
      Spawn(folder, out, file_size_limit, arguments.empty() ? kIgnoredArgument : arguments);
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
InstallerRun RunInstaller(const fs::path& folder, rlim_t file_size_limit,
                          const std::vector<std::string>& arguments) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    return {};
  }
  const pid_t child =
      Spawn(folder, output[1], file_size_limit, arguments.empty() ? kIgnoredArgument : arguments);
  close(output[1]);
  return Collect(child, output[0]);
}

InstallerRun RunInstallerUnattended(const fs::path& folder,
                                    const std::vector<std::string>& arguments) {
  int output[2];
  int input[2];
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(input, O_CLOEXEC) != 0) {
    return {};
  }
  const pid_t child = Spawn(folder, output[1], RLIM_INFINITY, arguments, input[0]);
  close(output[1]);
  close(input[0]);
  const InstallerRun run = Collect(child, output[0]);
  close(input[1]);  // open, and silent, until the run has ended
  return run;
}
