#include "registry/command_registry.h"

#include <algorithm>
#include <array>
#include <new>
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

// Writes RegistryLines 1 to RegistryWriteCount in the place of "zrCommands",
// provided it is still the file read. The lines go out in pieces of about a
// megabyte, so the new registry is never held in memory whole.
RegistryWrite SaveRegistry() {
  const std::size_t piece_size = std::size_t{1} << 20;
  FileReplacement replacement(kRegistryPath, LinkHandling::kKeepLink);
  const NumberedList& lines = InstallState.RegistryLines;
  std::string piece;
  piece.reserve(piece_size);
  for (std::int32_t j = 1; j <= InstallState.RegistryWriteCount; ++j) {
    if (lines[j].size() > 1) {
      AppendLine(piece, lines[j]);
    }
    if (piece.size() >= piece_size) {
      replacement.Write(piece);
      piece.clear();
    }
  }
  replacement.Write(piece);
  switch (replacement.Commit(&InstallState.RegistryStamp)) {
    case ReplaceResult::kReplaced:
    case ReplaceResult::kUnchanged:
      return RegistryWrite::kWritten;
    case ReplaceResult::kChanged:
      return RegistryWrite::kChanged;
    case ReplaceResult::kFailed:
      break;
  }
  return RegistryWrite::kFailed;
}

// The most entries a registry file can hold: each entry but the last ends at a
// comma and again at a line end, so there are no more than the fewer of the
// two, plus one. 0 when the file cannot be read.
std::uint64_t MostEntriesIn(const std::string& path) {
  ReadHandle file;
  if (OpenForReading(path, file) != ReadResult::kRead) {
    return 0;
  }
  std::array<char, 1 << 16> piece;
  std::uint64_t commas = 0;
  std::uint64_t line_ends = 0;
  std::int64_t got = 0;
  while ((got = ReadPiece(file, piece.data(), piece.size())) > 0) {
    const auto end = piece.begin() + got;
    commas += static_cast<std::uint64_t>(std::count(piece.begin(), end, ','));
    line_ends += static_cast<std::uint64_t>(std::count(piece.begin(), end, '\n'));
  }
  CloseForReading(file);
  return std::min(commas, line_ends) + 1;
}

// Reads every entry of the registry stream into RegistryNames and RegistryLines.
void ReadEntries(std::istream& registry) {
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

// Merges an entry for every non-empty item into RegistryLines.
void MergeItems() {
  const FirstEntries first_entries = FindFirstEntries();
  for (std::int32_t i = 1; i <= InstallState.ItemCount; ++i) {
    const std::string& item = InstallState.ItemList.At(i);
    if (!item.empty()) {
      MergeRegistryEntry(item, first_entries.at(item));
    }
  }
}

}  // namespace

RegistryRead ReadCommandRegistry() {
  ReadResult read = ReadResult::kFailed;
  TextFile registry(kRegistryPath, &read, &InstallState.RegistryStamp);
  if (read != ReadResult::kRead) {
    return read == ReadResult::kMissing ? RegistryRead::kMissing : RegistryRead::kUnreadable;
  }
  try {
    // Room for every entry from the start, and for one more per item to merge:
    // a list that grows by doubling is laid down twice, which for a large
    // registry costs more than counting first.
    const std::uint64_t most_entries = MostEntriesIn(kRegistryPath);
    const auto items = static_cast<std::uint64_t>(std::max(InstallState.ItemCount, 0));
    InstallState.RegistryNames.Reserve(most_entries);
    InstallState.RegistryLines.Reserve(most_entries + items);
    InstallState.RegistryReadCount = 1;
    ReadEntries(registry);
    --InstallState.RegistryReadCount;
  } catch (const std::bad_alloc&) {
    registry.setstate(std::ios::badbit);
  }
  // A read error, or a line that outgrew the memory, ends the reading with the
  // stream bad.
  if (registry.bad()) {
    InstallState.RegistryReadCount = 0;
    return RegistryRead::kUnreadable;
  }
  return RegistryRead::kRead;
}

RegistryWrite WriteCommandRegistry() {
  if (InstallState.ItemList.HighestIndex() < 1) {
    return RegistryWrite::kFailed;
  }
  InstallState.RegistryWriteCount = InstallState.RegistryReadCount;
  InstallState.PackageName = InstallState.ItemList.At(1);
  try {
    MergeItems();
    return SaveRegistry();
  } catch (const std::bad_alloc&) {
    return RegistryWrite::kFailed;
  }
}

void ForgetCommandRegistry() {
  InstallState.RegistryNames = NumberedList();
  InstallState.RegistryLines = NumberedList();
  InstallState.RegistryReadCount = 0;
  InstallState.RegistryWriteCount = 0;
  InstallState.EntryReplaced = 0;
  InstallState.RegistryStamp = FileStamp();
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
