#include "registry/command_registry.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/platform.h"
#include "state/install_state.h"
#include "state/text_lines.h"

namespace {

const char kRegistryPath[] = "zrCommands";

// Items by name, each with the first entry read of that name (0: none). The
// keys view the texts of ItemList, which do not change while merging.
using FirstEntries = std::unordered_map<std::string_view, std::int32_t>;

// Whether two files hold exactly the same bytes; false when either cannot be read.
bool SameBytes(const std::string& path_a, const std::string& path_b) {
  std::uint64_t size_a = 0;
  std::uint64_t size_b = 0;
  if (!ReadFileSize(path_a, size_a) || !ReadFileSize(path_b, size_b) || size_a != size_b) {
    return false;
  }
  std::ifstream a = OpenForReading(path_a);
  std::ifstream b = OpenForReading(path_b);
  std::array<char, 1 << 16> buffer_a;
  std::array<char, 1 << 16> buffer_b;
  while (a.good() && b.good()) {
    a.read(buffer_a.data(), buffer_a.size());
    b.read(buffer_b.data(), buffer_b.size());
    if (a.gcount() != b.gcount() ||
        !std::equal(buffer_a.begin(), buffer_a.begin() + a.gcount(), buffer_b.begin())) {
      return false;
    }
  }
  return a.eof() && b.eof() && !a.bad() && !b.bad();
}

// Writes RegistryLines 1 to RegistryWriteCount to a scratch file and puts it in
// the place of "zrCommands". Any failure leaves "zrCommands" as it was and no
// scratch file behind; so does a new content equal to the old.
void SaveRegistry() {
  std::string scratch_path;
  std::ofstream scratch = CreateScratchFile(kRegistryPath, scratch_path);
  if (!scratch.is_open()) {
    return;
  }
  const NumberedList& lines = InstallState.RegistryLines;
  for (std::int32_t j = 1; j <= InstallState.RegistryWriteCount; ++j) {
    if (lines[j].size() > 1) {
      WriteLine(scratch, lines[j], LineFlush::kAtClose);
    }
  }
  scratch.close();
  if (scratch.fail() || SameBytes(scratch_path, kRegistryPath)) {
    RemoveFile(scratch_path);
    return;
  }
  CommitScratchFile(scratch_path, kRegistryPath);
}

// The most entries a registry file can hold: each entry but the last ends at a
// comma and again at a line end, so there are no more than the fewer of the
// two, plus one.
std::uint64_t MostEntriesIn(const std::string& path) {
  std::ifstream file = OpenForReading(path);
  std::array<char, 1 << 16> buffer;
  std::uint64_t commas = 0;
  std::uint64_t line_ends = 0;
  while (file.read(buffer.data(), buffer.size()) || file.gcount() > 0) {
    const auto end = buffer.begin() + file.gcount();
    commas += static_cast<std::uint64_t>(std::count(buffer.begin(), end, ','));
    line_ends += static_cast<std::uint64_t>(std::count(buffer.begin(), end, '\n'));
  }
  return std::min(commas, line_ends) + 1;
}

// For every non-empty item, the index of the first entry read whose name equals
// it, or 0 when none does: one pass over the names read, whatever their number.
FirstEntries FindFirstEntries() {
  FirstEntries first_entries;
  for (std::int32_t i = 1; i <= InstallState.ItemCount; ++i) {
    const std::string& item = InstallState.ItemList.At(i);
    if (!item.empty()) {
      first_entries.emplace(item, 0);
    }
  }
  for (std::int32_t k = 1; k <= InstallState.RegistryReadCount; ++k) {
    const auto found = first_entries.find(InstallState.RegistryNames.At(k));
    if (found != first_entries.end() && found->second == 0) {
      found->second = k;
    }
  }
  return first_entries;
}

}  // namespace

int ReadCommandRegistry() {
  std::ifstream registry = OpenForReading(kRegistryPath);
  if (registry.fail()) {
    return -1;
  }
  InstallState.RegistryReadCount = 1;
  // Room for every entry from the start, and for one more per item to merge: a
  // list that grows by doubling is laid down twice, which for a large registry
  // costs more than counting first.
  const std::uint64_t most_entries = MostEntriesIn(kRegistryPath);
  const auto items = static_cast<std::uint64_t>(std::max(InstallState.ItemCount, 0));
  InstallState.RegistryNames.Reserve(most_entries);
  InstallState.RegistryLines.Reserve(most_entries + items);
  std::string name;
  std::string command;
  while (LinesRemain(registry)) {
    name.clear();
    command.clear();
    ReadUntil(registry, name, ',');
    if (name.empty()) {
      continue;  // a line that begins with a comma: the rest starts the next name
    }
    InstallState.RegistryNames.Append(name);
    ReadLine(registry, command);
    InstallState.RegistryLines.Append(std::move(name) + InstallStateRecord::CommaText + command);
    ++InstallState.RegistryReadCount;
  }
  --InstallState.RegistryReadCount;
  return 0;
}

void WriteCommandRegistry() {
  if (InstallState.ItemList.HighestIndex() < 1) {
    return;
  }
  InstallState.RegistryWriteCount = InstallState.RegistryReadCount;
  InstallState.PackageName = InstallState.ItemList.At(1);
  const FirstEntries first_entries = FindFirstEntries();
  for (std::int32_t i = 1; i <= InstallState.ItemCount; ++i) {
    const std::string& item = InstallState.ItemList.At(i);
    if (!item.empty()) {
      MergeRegistryEntry(item, first_entries.at(item));
    }
  }
  SaveRegistry();
}

void MergeRegistryEntry(const std::string& item, std::int32_t first_entry) {
  using R = InstallStateRecord;
  InstallState.EntryReplaced = 0;
  const std::string entry = item + R::CommaText + R::LoadCommandWord + R::SpaceText +
                            R::PackageRootFolder + R::BackslashText + InstallState.PackageName +
                            R::BackslashText + item + R::DotText + "zrm";
  if (first_entry > 0) {
    InstallState.RegistryLines[first_entry] = entry;
    InstallState.EntryReplaced = 1;
  } else {
    ++InstallState.RegistryWriteCount;
    InstallState.RegistryLines.Append(entry);
  }
}
