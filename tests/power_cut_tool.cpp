// fenro_power_cut count WORDS...
// fenro_power_cut POINT CHOICE WORDS...
//
// The installer's run (WORDS its command line), in this process and in the
// current folder, the host, with the power cut off in the middle. Every file
// system call the run makes goes through a layer that keeps what the host's
// file system holds durably: the host as the last syncfs left it, the content
// of a file as its last fsync left it, and, since then, the changes of names
// (a file made, renamed or removed, a folder made or removed) in the order
// they were made and the writes and cuts of each file's content.
//
// `count` runs whole and prints how many points it has where the power may
// go: just before each fsync or syncfs the run makes, and, the last, after
// the run ended, before the file system wrote out on its own what the run
// left to it. POINT cuts the power at the POINT-th of them. CHOICE picks what
// the power loss takes of what was not yet durable: 0 nothing, 1 all of it,
// 2 every write and cut of content but no change of a name, any other number
// (a seed) a part: the changes of names after a point (the file systems a
// host lives on keep their names in the order they were changed) and any
// writes and cuts of content (which they write out in any order). The layer
// then makes the host what the power loss left, and the process ends at
// once, exit status 3, as the machine would.
//
// A file the power loss takes back to what it was is written anew or moved
// back into place, so the system gives it another number or new times than
// it had. Where the run's journal names such a file by its old stamp, the
// journal is given the new one, as the file system would have kept the old.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/run_plan.h"
#include "platform/system_calls.h"
#include "state/run_files.h"

namespace fs = std::filesystem;

namespace {

using FileId = int;  // a file the layer knows, whatever number the system gave it
using SystemKey = std::pair<dev_t, ino_t>;

// What a name of the host stands for.
struct Named {
  bool folder = false;
  FileId file = 0;
};

// A file's content and state as last made durable.
struct DurableFile {
  std::string content;
  struct stat info {};
};

enum class NameChange { kCreate, kRename, kRemove, kMakeFolder, kRemoveFolder };

struct NameOp {
  NameChange change;
  std::string path;
  std::string to;  // a rename's new name
  FileId file = 0;
};

// A write (`bytes` at `offset`) or a cut (to `offset` bytes) of a file's content.
struct ContentOp {
  FileId file = 0;
  bool cut = false;
  off_t offset = 0;
  std::string bytes;
};

struct Layer {
  std::string host;  // absolute
  SystemCalls own;
  std::map<SystemKey, FileId> ids;
  FileId next_id = 1;
  std::map<std::string, Named> durable_names;  // relative to the host
  std::map<FileId, DurableFile> durable_files;
  std::vector<NameOp> name_ops;
  std::vector<ContentOp> content_ops;
  int points = 0;
  int cut_at = 0;  // 0: never
  unsigned choice = 0;
} layer;

std::string ReadWhole(int fd) {
  std::string content;
  char buffer[1 << 16];
  off_t at = 0;
  for (ssize_t got; (got = pread(fd, buffer, sizeof buffer, at)) > 0; at += got) {
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

FileId IdOf(const struct stat& info) {
  const SystemKey key{info.st_dev, info.st_ino};
  const auto known = layer.ids.find(key);
  return known != layer.ids.end() ? known->second : (layer.ids[key] = layer.next_id++);
}

// The path of `name` in the folder `folder` relative to the host; nothing
// when it lies outside.
std::optional<std::string> HostPath(int folder, const char* name) {
  std::string base;
  if (folder == AT_FDCWD || name[0] == '/') {
    base = name[0] == '/' ? "" : fs::current_path().string();
  } else {
    std::error_code error;
    base = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), error).string();
  }
  const std::string whole = (fs::path(base) / name).lexically_normal().string();
  if (whole == layer.host || !whole.starts_with(layer.host + "/")) {
    return std::nullopt;
  }
  std::string relative = whole.substr(layer.host.size() + 1);
  while (!relative.empty() && relative.back() == '/') {
    relative.pop_back();
  }
  return relative;
}

std::optional<FileId> TrackedFile(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  const auto known = layer.ids.find({info.st_dev, info.st_ino});
  return known == layer.ids.end() ? std::nullopt : std::optional<FileId>(known->second);
}

// Everything in the host made durable: its names, and every file's content.
void TakeDurableHost() {
  layer.durable_names.clear();
  layer.durable_files.clear();
  layer.name_ops.clear();
  layer.content_ops.clear();
  for (auto entry = fs::recursive_directory_iterator(layer.host);
       entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string path = fs::relative(entry->path(), layer.host).string();
    struct stat info;
    if (lstat(entry->path().c_str(), &info) != 0) {
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      layer.durable_names[path] = {true, 0};
    } else if (S_ISREG(info.st_mode)) {
      const FileId id = IdOf(info);
      layer.durable_names[path] = {false, id};
      const int fd = open(entry->path().c_str(), O_RDONLY | O_NOFOLLOW);
      layer.durable_files[id] = {fd >= 0 ? ReadWhole(fd) : "", info};
      if (fd >= 0) {
        close(fd);
      }
    }
  }
}

void CutThePower();

// Another point where the run makes something durable: the power goes here
// when this is the one chosen.
void DurablePoint() {
  if (++layer.points == layer.cut_at) {
    CutThePower();
  }
}

// --- the calls ---------------------------------------------------------------

int NotedOpen(int fd, int folder, const char* name, int flags, bool existed) {
  if (fd >= 0 && (flags & O_CREAT) && !existed) {
    if (const std::optional<std::string> path = HostPath(folder, name)) {
      struct stat info;
      fstat(fd, &info);
      layer.ids[{info.st_dev, info.st_ino}] = layer.next_id++;  // a new file, whatever its number
      layer.name_ops.push_back({NameChange::kCreate, *path, "", IdOf(info)});
    }
  }
  if (fd >= 0 && (flags & O_TRUNC) && existed) {
    if (const std::optional<FileId> file = TrackedFile(fd)) {
      layer.content_ops.push_back({*file, true, 0, ""});
    }
  }
  return fd;
}

bool Exists(int folder, const char* name) {
  struct stat info;
  return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void NoteRename(int from_folder, const char* from, int to_folder, const char* to, FileId file) {
  const std::optional<std::string> from_path = HostPath(from_folder, from);
  const std::optional<std::string> to_path = HostPath(to_folder, to);
  if (from_path && to_path) {
    layer.name_ops.push_back({NameChange::kRename, *from_path, *to_path, file});
  }
}

FileId IdAt(int folder, const char* name) {
  struct stat info;
  return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)
             ? IdOf(info)
             : 0;
}

void PutLayerInPlace() {
  layer.own = SystemsOwnCalls();
  SystemCalls& calls = PosixSystemCalls();
  calls.openat = [](int folder, const char* name, int flags, mode_t mode) {
    const bool existed = Exists(folder, name);
    return NotedOpen(layer.own.openat(folder, name, flags, mode), folder, name, flags, existed);
  };
  calls.openat2 = [](int folder, const char* name, int flags, unsigned long long resolve) {
    const bool existed = Exists(folder, name);
    return NotedOpen(layer.own.openat2(folder, name, flags, resolve), folder, name, flags, existed);
  };
  calls.write = [](int fd, const void* bytes, size_t size) -> ssize_t {
    const std::optional<FileId> file = TrackedFile(fd);
    struct stat info;
    const off_t at = (fcntl(fd, F_GETFL) & O_APPEND) && fstat(fd, &info) == 0
                         ? info.st_size
                         : lseek(fd, 0, SEEK_CUR);
    const ssize_t written = layer.own.write(fd, bytes, size);
    if (file && written > 0) {
      layer.content_ops.push_back(
          {*file, false, at,
           std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(written))});
    }
    return written;
  };
  calls.ftruncate = [](int fd, off_t size) {
    const int cut = layer.own.ftruncate(fd, size);
    if (const std::optional<FileId> file = TrackedFile(fd); file && cut == 0) {
      layer.content_ops.push_back({*file, true, size, ""});
    }
    return cut;
  };
  calls.fsync = [](int fd) {
    DurablePoint();
    const int synced = layer.own.fsync(fd);
    struct stat info;
    if (const std::optional<FileId> file = TrackedFile(fd);
        file && synced == 0 && fstat(fd, &info) == 0) {
      const int reader = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY);
      layer.durable_files[*file] = {ReadWhole(reader), info};
      close(reader);
      std::erase_if(layer.content_ops, [&file](const ContentOp& op) { return op.file == *file; });
    }
    return synced;
  };
  calls.syncfs = [](int fd) {
    DurablePoint();
    const int synced = layer.own.syncfs(fd);
    if (synced == 0) {
      TakeDurableHost();
    }
    return synced;
  };
  calls.renameat = [](int from_folder, const char* from, int to_folder, const char* to) {
    const FileId file = IdAt(from_folder, from);
    const int renamed = layer.own.renameat(from_folder, from, to_folder, to);
    if (renamed == 0) {
      NoteRename(from_folder, from, to_folder, to, file);
    }
    return renamed;
  };
  calls.renameat2 = [](int from_folder, const char* from, int to_folder, const char* to,
                       unsigned flags) {
    const FileId file = IdAt(from_folder, from);
    const int renamed = layer.own.renameat2(from_folder, from, to_folder, to, flags);
    if (renamed == 0) {
      NoteRename(from_folder, from, to_folder, to, file);
    }
    return renamed;
  };
  calls.unlinkat = [](int folder, const char* name, int flags) {
    const std::optional<std::string> path = HostPath(folder, name);
    const int removed = layer.own.unlinkat(folder, name, flags);
    if (removed == 0 && path) {
      const bool is_folder = flags & AT_REMOVEDIR;
      layer.name_ops.push_back(
          {is_folder ? NameChange::kRemoveFolder : NameChange::kRemove, *path, "", 0});
    }
    return removed;
  };
  calls.mkdirat = [](int folder, const char* name, mode_t mode) {
    const int made = layer.own.mkdirat(folder, name, mode);
    if (const std::optional<std::string> path = HostPath(folder, name); made == 0 && path) {
      layer.name_ops.push_back({NameChange::kMakeFolder, *path, "", 0});
    }
    return made;
  };
}

// --- what the power loss leaves ---------------------------------------------

// What the power loss keeps of what was not yet durable.
struct Kept {
  std::size_t name_ops = 0;       // the first this many changes of names
  std::vector<bool> content_ops;  // each write or cut
};

Kept ChooseKept() {
  Kept kept;
  const std::size_t names = layer.name_ops.size();
  const std::size_t contents = layer.content_ops.size();
  if (layer.choice <= 2) {
    kept.name_ops = layer.choice == 1 ? 0 : names;
    kept.content_ops.assign(contents, layer.choice == 0);
    return kept;
  }
  std::mt19937 random(layer.choice);
  kept.name_ops = std::uniform_int_distribution<std::size_t>(0, names)(random);
  for (std::size_t i = 0; i < contents; ++i) {
    kept.content_ops.push_back(random() % 2 == 0);
  }
  return kept;
}

void RemoveUnder(std::map<std::string, Named>& names, const std::string& path) {
  names.erase(path);
  std::erase_if(names, [&path](const auto& named) { return named.first.starts_with(path + "/"); });
}

std::map<std::string, Named> NamesLeft(const Kept& kept) {
  std::map<std::string, Named> names = layer.durable_names;
  for (std::size_t i = 0; i < kept.name_ops; ++i) {
    const NameOp& op = layer.name_ops[i];
    switch (op.change) {
      case NameChange::kCreate:
        names[op.path] = {false, op.file};
        break;
      case NameChange::kRename: {
        const auto from = names.find(op.path);
        if (from != names.end()) {
          const Named moved = from->second;
          names.erase(from);
          RemoveUnder(names, op.to);
          names[op.to] = moved;
        }
        break;
      }
      case NameChange::kRemove:
      case NameChange::kRemoveFolder:
        RemoveUnder(names, op.path);
        break;
      case NameChange::kMakeFolder:
        names[op.path] = {true, 0};
        break;
    }
  }
  return names;
}

std::string ContentLeft(FileId file, const Kept& kept, bool& changed_since_durable) {
  const auto durable = layer.durable_files.find(file);
  std::string content = durable == layer.durable_files.end() ? "" : durable->second.content;
  changed_since_durable = durable == layer.durable_files.end();
  for (std::size_t i = 0; i < layer.content_ops.size(); ++i) {
    const ContentOp& op = layer.content_ops[i];
    if (op.file != file || !kept.content_ops[i]) {
      continue;
    }
    changed_since_durable = true;
    const std::size_t at = static_cast<std::size_t>(op.offset);
    if (op.cut) {
      content.resize(at);
    } else {
      content.resize(std::max(content.size(), at + op.bytes.size()));
      content.replace(at, op.bytes.size(), op.bytes);
    }
  }
  return content;
}

FileStamp StampOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

// The host's files on disk now, by the layer's number.
std::map<FileId, std::string> FilesOnDisk() {
  std::map<FileId, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(layer.host)) {
    struct stat info;
    if (lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      const auto known = layer.ids.find({info.st_dev, info.st_ino});
      if (known != layer.ids.end()) {
        files[known->second] = entry.path().string();
      }
    }
  }
  return files;
}

// Makes the host hold `names` with each file's content as left: a file that
// stays keeps its number (moved back where a rename was lost), a lost one is
// written anew; what the power loss leaves untouched is not touched. Returns,
// for the files given back their durable state, that stamp and the one they
// have now.
std::map<std::string, std::pair<FileStamp, FileStamp>> LeaveOnDisk(
    const std::map<std::string, Named>& names, const Kept& kept) {
  std::map<FileId, std::string> wanted_at;
  for (const auto& [relative, named] : names) {
    if (!named.folder) {
      wanted_at[named.file] = relative;
    }
  }
  const fs::path aside = layer.host + ".power-cut";
  fs::remove_all(aside);
  fs::create_directories(aside);
  for (const auto& [file, path] : FilesOnDisk()) {
    const auto wanted = wanted_at.find(file);
    if (wanted != wanted_at.end() && fs::path(layer.host) / wanted->second != path) {
      fs::rename(path, aside / std::to_string(file));
    }
  }
  std::vector<fs::path> present;
  for (const auto& entry : fs::recursive_directory_iterator(layer.host)) {
    present.push_back(entry.path());
  }
  std::sort(present.rbegin(), present.rend());  // what a folder holds before the folder
  for (const fs::path& path : present) {
    const auto named = names.find(fs::relative(path, layer.host).string());
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) {
      continue;
    }
    const bool stays = named != names.end() && named->second.folder == S_ISDIR(info.st_mode) &&
                       (named->second.folder || named->second.file == IdOf(info));
    if (!stays) {
      fs::remove(path);
    }
  }
  std::map<std::string, std::pair<FileStamp, FileStamp>> given_back;
  for (const auto& [relative, named] : names) {
    const fs::path path = fs::path(layer.host) / relative;
    if (named.folder) {
      fs::create_directories(path);
      continue;
    }
    fs::create_directories(path.parent_path());
    bool changed = false;
    const std::string content = ContentLeft(named.file, kept, changed);
    bool touched = !fs::exists(path);
    if (fs::exists(aside / std::to_string(named.file))) {
      fs::rename(aside / std::to_string(named.file), path);
      touched = true;
    }
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (ReadWhole(fd) != content) {
      static_cast<void>(ftruncate(fd, 0));
      static_cast<void>(pwrite(fd, content.data(), content.size(), 0));
      touched = true;
    }
    const auto durable = layer.durable_files.find(named.file);
    if (touched && !changed && durable != layer.durable_files.end()) {
      const timespec times[2] = {durable->second.info.st_atim, durable->second.info.st_mtim};
      futimens(fd, times);
      fchmod(fd, durable->second.info.st_mode & 07777);
      struct stat info;
      fstat(fd, &info);
      given_back[relative] = {StampOf(durable->second.info), StampOf(info)};
    }
    close(fd);
  }
  fs::remove_all(aside);
  return given_back;
}

// Gives the journal's stamps of files given back their durable state the
// stamps they have now.
void RenumberJournal(const std::map<std::string, std::pair<FileStamp, FileStamp>>& given_back) {
  std::string native = kJournalPath;
  std::replace(native.begin(), native.end(), '\\', '/');
  const fs::path journal = fs::path(layer.host) / native;
  std::ifstream in(journal, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  RunPlan plan;
  if (!in || !ParseJournal(text.str(), plan)) {
    return;
  }
  for (PlannedChange& step : plan) {
    for (const auto& [path, stamps] : given_back) {
      if (step.before == stamps.first) {
        step.before = stamps.second;
      }
    }
  }
  std::ofstream out(journal, std::ios::binary | std::ios::trunc);
  WriteJournalLines(plan, [&out](std::string_view line) { out << line; });
}

void CutThePower() {
  const Kept kept = ChooseKept();
  RenumberJournal(LeaveOnDisk(NamesLeft(kept), kept));
  std::fflush(stdout);
  _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (std::string(argv[1]) != "count" && argc < 3)) {
    std::fprintf(stderr, "usage: fenro_power_cut count WORDS... | POINT CHOICE WORDS...\n");
    return 2;
  }
  const bool counting = std::string(argv[1]) == "count";
  layer.cut_at = counting ? 0 : std::atoi(argv[1]);
  layer.choice = counting ? 0 : static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  layer.host = fs::current_path().string();
  std::string command_line;
  for (int i = counting ? 2 : 3; i < argc; ++i) {
    command_line.append(command_line.empty() ? "" : " ").append(argv[i]);
  }
  TakeDurableHost();
  PutLayerInPlace();
  const int status = WinMain(nullptr, nullptr, command_line.data(), 0);
  DurablePoint();  // the end: what the run left to the file system
  if (counting) {
    std::printf("%d\n", layer.points);
  }
  return status;
}
