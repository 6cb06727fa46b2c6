#include "platform/described_changes.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/windows_names.h"

namespace {

bool described_only = false;

// What the described changes left, by path as Windows compares paths.
std::map<std::string, DescribedEntry>& Entries() {
  static std::map<std::string, DescribedEntry> entries;
  return entries;
}

std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

// Files opened for reading from here: handle -2 - index.
std::vector<std::pair<std::string, std::size_t>>& OpenFiles() {
  static std::vector<std::pair<std::string, std::size_t>> open;  // bytes, offset read
  return open;
}

std::string KeyOf(const std::string& path) {
  std::string key = UpperAscii(path);
  std::replace(key.begin(), key.end(), '/', '\\');
  while (key.starts_with(".\\")) {
    key.erase(0, 2);
  }
  return key;
}

std::string FolderKeyOf(const std::string& key) {
  const std::size_t separator = key.rfind('\\');
  return separator == std::string::npos ? "" : key.substr(0, separator);
}

void AddLine(const std::string& line) {
  if (Lines().empty() || Lines().back() != line) {
    Lines().push_back(line);
  }
}

}  // namespace

void DescribeChangesOnly() {
  described_only = true;
}

bool ChangesDescribedOnly() {
  return described_only;
}

void StopDescribing() {
  described_only = false;
  Entries().clear();
  Lines().clear();
}

RealChanges::RealChanges() : was_described_(described_only) {
  described_only = false;
}

RealChanges::~RealChanges() {
  described_only = was_described_;
}

const std::vector<std::string>& DescribedChanges() {
  return Lines();
}

namespace {

// The file a link leads to, relative to the host folder where it lies in it,
// in the installer's form; its full path otherwise.
std::string TargetOf(const PathFacts& through_link) {
  std::string target = through_link.target;
  if (PathInside(target, through_link.host) && target.size() > through_link.host.size()) {
    target.erase(0, through_link.host.size() + 1);
    std::replace(target.begin(), target.end(), '/', '\\');
  }
  return target;
}

// How a change's line names the file at `path`: through a link, the file it
// leads to.
std::string Shown(const std::string& path, const PathFacts* through_link) {
  return through_link == nullptr ? path : TargetOf(*through_link) + ", which " + path + " leads to";
}

// Where the change lands, for the reads that follow: the file itself, or the
// one a link leads to.
std::string LandingOf(const std::string& path, const PathFacts* through_link) {
  return through_link == nullptr ? path : TargetOf(*through_link);
}

// The whole content of the file at `path` as it is on disk; false when it
// cannot be read.
bool ReadAsItIs(const std::string& path, std::string& bytes) {
  const RealChanges real;  // a read of the file itself, not of what is described
  ReadHandle file;
  if (OpenForReading(path, file) != ReadResult::kRead) {
    return false;
  }
  char piece[65536];
  std::int64_t got = 0;
  while ((got = ReadPiece(file, piece, sizeof piece)) > 0) {
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  CloseForReading(file);
  return got == 0;
}

}  // namespace

void DescribeWrittenFile(const std::string& path, std::string bytes, bool existed,
                         const PathFacts* through_link, bool content_held) {
  const DescribedEntry* before = DescribedEntryAt(path);
  const bool exists = before != nullptr ? before->exists : existed;
  AddLine((exists ? "replace " : "create ") + Shown(path, through_link));
  Entries()[KeyOf(LandingOf(path, through_link))] = {true, false, true, std::move(bytes),
                                                     !content_held};
}

void DescribeAppended(const std::string& path, std::string_view bytes,
                      const PathFacts* through_link) {
  AddLine("append to " + Shown(path, through_link));
  DescribedEntry& entry = Entries()[KeyOf(LandingOf(path, through_link))];
  entry.exists = true;
  entry.bytes.append(bytes);  // after the content known, or after the file as it is
}

void DescribeCutTail(const std::string& path, std::uint64_t kept, std::uint64_t size,
                     const PathFacts* through_link) {
  AddLine("cut the end of " + Shown(path, through_link));
  DescribedEntry& entry = Entries()[KeyOf(LandingOf(path, through_link))];
  entry.exists = true;
  // Without the content held, the run sees the file's first bytes (all of
  // them, or those kept by an earlier cut) and then `bytes`.
  const std::uint64_t of_file = entry.content_known ? 0 : size - entry.bytes.size();
  if (kept <= of_file) {
    entry.file_kept = kept;
    entry.bytes.clear();
  } else {
    entry.bytes.resize(static_cast<std::size_t>(kept - of_file));
  }
}

void DescribeRemovedFile(const std::string& path) {
  AddLine("remove " + path);
  Entries()[KeyOf(path)] = DescribedEntry();
}

void DescribeMadeFolder(const std::string& path) {
  AddLine("make folder " + path);
  Entries()[KeyOf(path)] = {true, true, false, ""};
}

void DescribeRemovedFolder(const std::string& path) {
  AddLine("remove folder " + path);
  Entries()[KeyOf(path)] = DescribedEntry();
}

std::optional<CreateResult> CreateDescribed(const std::string& path, bool folder,
                                            std::string_view bytes) {
  const DescribedEntry* entry = DescribedEntryAt(path);
  if (entry != nullptr && entry->exists) {
    return CreateResult::kExists;
  }
  if (entry == nullptr && !InDescribedFolder(path)) {
    return std::nullopt;
  }
  if (folder) {
    DescribeMadeFolder(path);
  } else {
    DescribeWrittenFile(path, std::string(bytes), false);
  }
  return CreateResult::kCreated;
}

std::optional<bool> RemoveDescribed(const std::string& path, bool folder) {
  const DescribedEntry* entry = DescribedEntryAt(path);
  if (entry == nullptr) {
    return InDescribedFolder(path) ? std::optional<bool>(false) : std::nullopt;
  }
  if (!entry->exists || entry->is_folder != folder || (folder && !DescribedFolderEmpty(path))) {
    return false;
  }
  if (folder) {
    DescribeRemovedFolder(path);
  } else {
    DescribeRemovedFile(path);
  }
  return true;
}

const DescribedEntry* DescribedEntryAt(const std::string& path) {
  const auto found = Entries().find(KeyOf(path));
  return found == Entries().end() ? nullptr : &found->second;
}

bool InDescribedFolder(const std::string& path) {
  const std::string folder = FolderKeyOf(KeyOf(path));
  const auto found = Entries().find(folder);
  return !folder.empty() && found != Entries().end() && found->second.is_folder;
}

bool DescribedFolderEmpty(const std::string& path) {
  const std::string folder = KeyOf(path);
  for (const auto& [key, entry] : Entries()) {
    if (entry.exists && FolderKeyOf(key) == folder) {
      return false;
    }
  }
  const DescribedEntry* made = DescribedEntryAt(path);
  if (made != nullptr && made->is_folder) {
    return true;  // nothing real is in a folder the run made
  }
  std::vector<FolderEntry> real;
  if (!ListFolder(path, real, HiddenEntries::kListed)) {
    return false;  // what it holds cannot be told: not empty
  }
  return std::all_of(real.begin(), real.end(), [&path](const FolderEntry& entry) {
    const DescribedEntry* described = DescribedEntryAt(path + "\\" + entry.name);
    return described != nullptr && !described->exists;
  });
}

std::optional<ReadResult> OpenDescribed(const std::string& path, ReadHandle& file,
                                        FileStamp* stamp) {
  const DescribedEntry* entry = described_only ? DescribedEntryAt(path) : nullptr;
  if (entry == nullptr) {
    return std::nullopt;
  }
  if (!entry->exists) {
    return ReadResult::kMissing;
  }
  if (entry->is_folder) {
    return ReadResult::kNotAFile;
  }
  if (entry->content_dropped) {
    return ReadResult::kFailed;  // the run reads no such file again: never met
  }
  std::string bytes;
  if (!entry->content_known && !ReadAsItIs(path, bytes)) {
    return std::nullopt;  // the read itself tells why
  }
  if (bytes.size() > entry->file_kept) {
    bytes.resize(static_cast<std::size_t>(entry->file_kept));
  }
  OpenFiles().emplace_back(bytes + entry->bytes, 0);
  file.handle = -2 - static_cast<std::intptr_t>(OpenFiles().size() - 1);
  if (stamp != nullptr) {
    *stamp = FileStamp();
    stamp->size = OpenFiles().back().first.size();
  }
  return ReadResult::kRead;
}

bool IsDescribedHandle(const ReadHandle& file) {
  return file.handle <= -2;
}

namespace {

std::pair<std::string, std::size_t>& OpenFile(const ReadHandle& file) {
  return OpenFiles()[static_cast<std::size_t>(-2 - file.handle)];
}

}  // namespace

std::int64_t ReadDescribed(const ReadHandle& file, char* into, std::size_t size) {
  auto& [bytes, offset] = OpenFile(file);
  const std::size_t count = std::min(size, bytes.size() - offset);
  std::memcpy(into, bytes.data() + offset, count);
  offset += count;
  return static_cast<std::int64_t>(count);
}

std::uint64_t SizeOfDescribed(const ReadHandle& file) {
  return OpenFile(file).first.size();
}

void CloseDescribed(ReadHandle& file) {
  OpenFile(file).first.clear();
  file.handle = -1;
}

std::optional<PathFacts> DescribedFacts(const std::string& path) {
  const DescribedEntry* entry = described_only ? DescribedEntryAt(path) : nullptr;
  if (entry == nullptr) {
    return std::nullopt;
  }
  PathFacts facts;
  facts.name = path.substr(path.find_last_of("\\/") + 1);
  facts.kind = !entry->exists     ? PathKind::kMissing
               : entry->is_folder ? PathKind::kFolder
                                  : PathKind::kRegular;
  facts.target_kind = facts.kind;
  facts.link_count = entry->exists ? 1 : 0;
  return facts;
}
