// Helpers shared by the tests: a scratch folder per test, whole-file bytes,
// host folders as trees, a run's messages, the list entries of a registry,
// and a fresh InstallState.
#ifndef FENRO_TESTS_TEST_SUPPORT_H_
#define FENRO_TESTS_TEST_SUPPORT_H_

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "registry/command_registry.h"

class NumberedList;

// The scenarios (tests/scenarios), the one every whole-run test starts from,
// and the base host every scenario is built on (examples/host).
inline const std::filesystem::path kScenariosDir = FENRO_SCENARIOS_DIR;
inline const std::filesystem::path kCompleteRun = kScenariosDir / "complete-run";
inline const std::filesystem::path kBaseHost = FENRO_BASE_HOST;

// Fills ItemList as the installation description's item lines would.
void SetItemList(const std::vector<std::string>& items);

// `bytes` with every line end (an LF and any CRs before it) as CR LF. The plain
// way of the line-reading loop writes every line with CR LF; the program keeps
// the line end of a registry line it does not change as it stands (CR CR LF
// too), which the tests of files as Windows tools leave them hold.
std::string WithCrLf(const std::string& bytes);

// A host folder as ReadTree gives it: every file by relative path, with its bytes.
using Tree = std::map<std::string, std::string>;

// Creates an empty folder under the system's temporary folder and makes it the
// current directory; restores the old current directory and removes the
// folder, with everything in it, when it goes.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// While it lives, files may not grow past `bytes`: a write beyond fails, as on
// a full disk, instead of raising SIGXFSZ.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit old_limit_;
  sighandler_t old_handler_;
};

// Writes `bytes` to `path` exactly, creating folders on the way.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// The exact bytes of the file at `path`; "<missing>" when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);

// Every file below `root`, by relative path with '/', with its bytes. Folders
// that hold nothing appear with the text "<folder>", links (not followed) with
// their target, and other special files without being opened.
std::map<std::string, std::string> ReadTree(const std::filesystem::path& root);

// The message a run's terminal output ends with: its last caption and text.
std::string LastMessage(const std::string& output);

// The terminal output of the run's error message with `text`.
std::string ErrorMessage(const std::string& text);

// ReadLine (state/text_lines.h) with `delimiter` in place of the line end, for
// the plain reading of a registry the tests hold the product's against. Line
// ends met on the way are kept in `text` as '\n'.
void ReadUntil(std::istream& stream, std::string& text, char delimiter);

// The entries of the registry file at `path` as the line-reading loop reads
// them, one name up to a comma and one command text up to a line end at a
// time: the names, and the lines "<name>,<command text>".
void ReadPlainRegistry(const std::filesystem::path& path, std::vector<std::string>& names,
                       std::vector<std::string>& lines);

// The registry file at `path` as a run that changes none of its lines writes
// it back: its plain lines, in order, each ended CR LF.
std::string RegistryWrittenBack(const std::filesystem::path& path);

// The entries of "zrCommands" as the runs' one streamed pass reads them: the
// names, and the lines "<name>,<command text>". The runs keep no such lists;
// the tests hold the pass's reading against the plain way with them.
struct RegistryEntries {
  std::vector<std::string> names;
  std::vector<std::string> lines;
};
RegistryRead ReadRegistryEntries(RegistryEntries& entries);

// One install's merge of ItemList into "zrCommands", with nothing done before
// the commit.
RegistryWrite MergeItemsIntoRegistry();

// Builds a fresh InstallState, as at program start in the current directory.
void ResetInstallState();

// Makes a file read-only (no write permission for anyone), or writable again.
void SetReadOnly(const std::filesystem::path& path, bool read_only);

#endif  // FENRO_TESTS_TEST_SUPPORT_H_
