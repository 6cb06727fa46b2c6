/*
 * Gives the tests a scratch folder that is also the current directory, a temporary file-size
 * limit, byte-exact file reading and writing, and plain registry readings to compare with the
 * product's own. ScopedTempDir and ScopedFileSizeLimit change process-wide state (the current
 * directory, RLIMIT_FSIZE, the SIGXFSZ handler) and put it back in their destructors, so each must
 * live inside a single test. ReadPlainRegistry feeds RegistryWrittenBack, while
 * ReadRegistryEntries runs the product's streamed pass through a local pass that only collects
 * entries. ResetInstallState and SetItemList work on the global InstallState.
 */
#include "test_support.h"

#include <unistd.h>

#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

#include "registry/registry_entries.h"
#include "state/install_state.h"
#include "state/text_lines.h"

namespace fs = std::filesystem;

// The old directory is taken before anything changes, so the destructor can return to it. mkdtemp
// replaces the trailing XXXXXX of templ in place and creates the folder.
ScopedTempDir::ScopedTempDir() : previous_(fs::current_path()) {
  std::string templ = (fs::temp_directory_path() / "fenro-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = templ;
  fs::current_path(path_);
}

// Leaves the folder before removing it, then adds owner permissions to every entry so read-only
// files and folders left by SetReadOnly can be removed. Errors are swallowed through the
// error_code overloads so the destructor does not throw.
ScopedTempDir::~ScopedTempDir() {
  fs::current_path(previous_);
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

// SIGXFSZ is set to ignored first, so a write past the limit returns an error instead of ending
// the process. Only the soft limit changes; the hard limit stays as it was.
ScopedFileSizeLimit::ScopedFileSizeLimit(rlim_t bytes) : old_handler_(signal(SIGXFSZ, SIG_IGN)) {
  getrlimit(RLIMIT_FSIZE, &old_limit_);
  rlimit limit = old_limit_;
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    throw std::runtime_error("setrlimit failed");
  }
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &old_limit_);
  signal(SIGXFSZ, old_handler_);
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or a failed write leaves failbit set, so this one check after the flush catches
  // both.
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A folder is checked apart from the open and reads as "<missing>", like an absent file.
  if (!in.is_open() || fs::is_directory(path)) {
    return "<missing>";
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::map<std::string, std::string> ReadTree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    // Links are tested first because is_directory and is_regular_file follow them. A folder that
    // holds files gets no key of its own, only its files do, as in "a/b.txt".
    if (entry.is_symlink()) {
      tree[relative] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
    } else if (!entry.is_directory() && !entry.is_regular_file()) {
      tree[relative] = "<special file>";  // never opened: a pipe would wait
    } else if (entry.is_directory()) {
      if (fs::is_empty(entry.path())) {
        tree[relative] = "<folder>";
      }
    } else {
      tree[relative] = ReadBytes(entry.path());
    }
  }
  return tree;
}

std::string LastMessage(const std::string& output) {
  // Searches back for the last newline followed by '[' and keeps the text from that '[':
  // "x\n[A]\nhi\n" gives "[A]\nhi\n". Without such a caption the whole output comes back.
  const auto caption = output.rfind("\n[", output.size() - 2);
  return caption == std::string::npos ? output : output.substr(caption + 1);
}

std::string ErrorMessage(const std::string& text) {
  return "[Fenro Installer]\n" + text + "\nPress Enter to continue...\n";
}

void ReadUntil(std::istream& stream, std::string& text, char delimiter) {
  // A stream already ended or failed leaves text unchanged and is marked failed, so LinesRemain
  // ends the caller's loop.
  if (!stream.good()) {
    stream.setstate(std::ios::failbit);
    return;
  }
  std::getline(stream, text, delimiter);
  // getline stops only at the delimiter, so CR LF pairs inside the text go to JoinCarriageReturns,
  // which turns "a\r\nb" into "a\nb".
  if (text.find("\r\n") != std::string::npos) {
    text = JoinCarriageReturns(text);
  }
}

void ReadPlainRegistry(const std::filesystem::path& path, std::vector<std::string>& names,
                       std::vector<std::string>& lines) {
  LineStream registry(path.string());
  std::string name;
  std::string command;
  while (LinesRemain(registry)) {
    // Cleared on each pass, since ReadUntil and ReadLine leave text untouched on a failed stream.
    name.clear();
    command.clear();
    ReadUntil(registry, name, ',');
    // An empty name skips the command read, so the next pass reads on from the same place up to
    // the next comma.
    if (!name.empty()) {
      ReadLine(registry, command);
      names.push_back(name);
      lines.push_back(name + "," + command);
    }
  }
}

// Each item adds one to ItemCount, and one is taken off at the end: three items give a net change
// of 2.
void SetItemList(const std::vector<std::string>& items) {
  for (const std::string& item : items) {
    InstallState.ItemList.Append(item);
    ++InstallState.ItemCount;
  }
  --InstallState.ItemCount;
}

std::string WithCrLf(const std::string& bytes) {
  std::string result;
  for (const char c : bytes) {
    // Any CRs already before this LF are cut before a single CR goes back in: "a\r\r\nb\n" becomes
    // "a\r\nb\r\n". A CR not followed by an LF is kept.
    if (c == '\n') {
      result.resize(result.size() - CarriageReturnsAtEnd(result));
      result += '\r';
    }
    result += c;
  }
  return result;
}

// The names are read along with the lines, but only the lines are written, each through
// AppendLine.
std::string RegistryWrittenBack(const std::filesystem::path& path) {
  std::vector<std::string> names;
  std::vector<std::string> lines;
  ReadPlainRegistry(path, names, lines);
  std::string written;
  for (const std::string& line : lines) {
    AppendLine(written, line);
  }
  return written;
}

namespace {

// A pass that takes every entry into two lists and writes nothing.
class EntryLists : public RegistryPass {
 public:
  explicit EntryLists(RegistryEntries& entries) : entries_(entries) {}

  // Every entry is offered to Take; nothing is filtered out by name.
  bool MayTake(std::string_view, std::string_view) const override { return true; }

  // Dropped entries are left out. Composed names go through JoinCarriageReturns so they read like
  // names from ReadUntil. The writer is never used.
  void Take(const RegistryEntry& entry, RegistryWriter&) override {
    if (entry.dropped) {
      return;
    }
    entries_.names.push_back(entry.composed ? JoinCarriageReturns(entry.name)
                                            : std::string(entry.name));
    entries_.lines.push_back(ComposedLine(entry));
  }

  void Finish(RegistryWriter&) override {}

 private:
  RegistryEntries& entries_;
};

}  // namespace

RegistryRead ReadRegistryEntries(RegistryEntries& entries) {
  // Emptied first, and again on any result but kRead, so a caller never sees lists from a failed
  // or partial pass.
  entries = RegistryEntries();
  RegistryReading registry;
  RegistryRead read = registry.Open();
  if (read == RegistryRead::kRead) {
    EntryLists lists(entries);
    read = registry.Pass(lists, nullptr);
  }
  if (read != RegistryRead::kRead) {
    entries = RegistryEntries();
  }
  return read;
}

RegistryWrite MergeItemsIntoRegistry() {
  RegistryRead read = RegistryRead::kRead;
  return WriteCommandRegistry(read);
}

void ResetInstallState() {
  // Built anew where it stands: the record holds an open file and is not
  // assignable.
  InstallState.~RunState();
  new (&InstallState) RunState();
}

void SetReadOnly(const fs::path& path, bool read_only) {
  if (read_only) {
    // Making a file read-only removes write for owner, group and others. Making it writable adds
    // back only the owner's write bit.
    const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(path, write, fs::perm_options::remove);
  } else {
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  }
}
