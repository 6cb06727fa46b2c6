// Running the built installer as a child process, as a user would: in a host
// folder, with standard input closed and an argument it must ignore.
#ifndef FENRO_TESTS_INSTALLER_PROCESS_H_
#define FENRO_TESTS_INSTALLER_PROCESS_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct InstallerRun {
  int status = -1;     // exit status; -1 when killed or not ended in time
  std::string output;  // standard output
};

// Starts the installer in `folder`, its standard output going to `output_file`,
// with the given arguments or, when there are none, one it must ignore.
// With `file_size_limit`, no file can grow beyond that many bytes: writes past
// it fail as on a full disk.
pid_t StartInstaller(const std::filesystem::path& folder, const std::filesystem::path& output_file,
                     rlim_t file_size_limit = RLIM_INFINITY,
                     const std::vector<std::string>& arguments = {});

// Waits at most a minute for the installer to end; kills it after that.
// Returns its exit status, or -1 when it did not end by exiting.
int WaitForInstaller(pid_t child);

// Runs the installer in `folder` to its end, with the given arguments or, when
// there are none, one it must ignore.
InstallerRun RunInstaller(const std::filesystem::path& folder,
                          rlim_t file_size_limit = RLIM_INFINITY,
                          const std::vector<std::string>& arguments = {});

// Runs the installer in `folder` to its end with the given arguments, its
// standard input a pipe that stays open and silent: a run that waited for the
// user would wait for ever (until the minute is out).
InstallerRun RunInstallerUnattended(const std::filesystem::path& folder,
                                    const std::vector<std::string>& arguments);

#endif  // FENRO_TESTS_INSTALLER_PROCESS_H_
