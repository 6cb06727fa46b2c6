#include "registry/command_registry.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "state/install_state.h"
#include "state/text_lines.h"

namespace {

const char kRegistryPath[] = "zrCommands";

// Items by name, each with the first entry read of that name (0: none). The
// keys view the texts of ItemList, which do not change while merging.
using FirstEntries = std::unordered_map<std::string_view, std::int32_t>;

// Writes the new registry with as few writes as it can: lines that go out
// exactly as they were read, one after the other, are a run of the registry as
// read, which is written straight from there when it is long; other lines, and
// short runs, are composed in a piece of about a megabyte at most. The new
// registry is never composed in memory whole.
class RegistryWriter {
 public:
  RegistryWriter(FileReplacement& out, std::string_view as_read) : out_(out), as_read_(as_read) {}

  void Add(std::string_view line) {
    if (IsLineAsRead(line)) {
      const std::string_view with_line_end(line.data(), line.size() + 2);
      if (run_.data() + run_.size() == with_line_end.data()) {
        run_ = std::string_view(run_.data(), run_.size() + with_line_end.size());
      } else {
        EndRun();
        run_ = with_line_end;
      }
      return;
    }
    EndRun();
    AppendLine(piece_, line);
    if (piece_.size() >= kPieceSize) {
      WritePiece();
    }
  }

  void Finish() {
    EndRun();
    WritePiece();
  }

 private:
  static constexpr std::size_t kPieceSize = std::size_t{1} << 20;
  static constexpr std::size_t kShortestRunWritten = std::size_t{1} << 16;

  // Whether `line` is a part of the registry as read that its line end
  // (kLineEnd) follows there: written, it is those bytes. No part of it holds
  // a line end (the reading kept such entries apart).
  bool IsLineAsRead(std::string_view line) const {
    const std::less_equal<const char*> not_after;
    const char* const end = as_read_.data() + as_read_.size();
    const std::string_view line_end = kLineEnd;
    return not_after(as_read_.data(), line.data()) && not_after(line.data(), end) &&
           static_cast<std::size_t>(end - line.data()) >= line.size() + line_end.size() &&
           std::string_view(line.data() + line.size(), line_end.size()) == line_end;
  }

  void EndRun() {
    if (run_.size() >= kShortestRunWritten) {
      WritePiece();
      out_.Write(run_);
    } else {
      piece_.append(run_);
      if (piece_.size() >= kPieceSize) {
        WritePiece();
      }
    }
    run_ = {};
  }

  void WritePiece() {
    if (!piece_.empty()) {
      out_.Write(piece_);
      piece_.clear();
    }
  }

  FileReplacement& out_;
  std::string_view as_read_;
  std::string_view run_;
  std::string piece_;
};

// The outcome for the registry of changing its file; a failure's reason is
// recorded.
RegistryWrite RegistryWriteOf(ReplaceResult result, const std::string& why) {
  switch (result) {
    case ReplaceResult::kReplaced:
    case ReplaceResult::kUnchanged:
      return RegistryWrite::kWritten;
    case ReplaceResult::kChanged:
      return RegistryWrite::kChanged;
    case ReplaceResult::kFailed:
      break;
  }
  RecordFailureReason(why);
  return RegistryWrite::kFailed;
}

// Writes RegistryLines 1 to RegistryWriteCount in the place of "zrCommands",
// provided it is still the file read.
RegistryWrite SaveRegistry() {
  const NumberedList& lines = InstallState.RegistryLines;
  FileReplacement replacement(kRegistryPath, LinkHandling::kKeepLink, lines.SharedText());
  RegistryWriter writer(replacement, lines.SharedText());
  for (std::int32_t j = 1; j <= InstallState.RegistryWriteCount; ++j) {
    if (lines[j].size() > 1) {
      writer.Add(lines[j]);
    }
  }
  writer.Finish();
  std::string why;
  return RegistryWriteOf(replacement.Commit(&InstallState.RegistryStamp, &why), why);
}

}  // namespace

RegistryWrite SaveCommandRegistry() {
  try {
    return SaveRegistry();
  } catch (const std::bad_alloc&) {
    RecordFailureReason("not enough memory to write zrCommands");
    return RegistryWrite::kFailed;
  }
}

RegistryWrite RemoveCommandRegistry() {
  std::string why;
  return RegistryWriteOf(RemoveUnchangedFile(kRegistryPath, InstallState.RegistryStamp, &why), why);
}

namespace {

// The most entries the registry's bytes can hold: one per line end, and one
// more. (Room reserved and not used is never touched, so it costs no memory.)
std::uint64_t MostEntriesIn(std::string_view bytes) {
  std::uint64_t line_ends = 0;
  for (auto at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
    ++line_ends;
  }
  return line_ends + 1;
}

// Reads one entry from the front of `bytes` into RegistryNames and
// RegistryLines, as the line-reading loop reads it: the name up to the next
// comma, across line ends; the command text up to the next line end, without
// it. Returns the bytes after the entry. An empty name is dropped with its
// comma. The entries stay parts of the registry as read, but for the rare one
// whose name holds a line end (kept as '\n' in its name) or runs to the end of
// the file (its line gets the comma added).
std::string_view ReadEntry(std::string_view bytes) {
  const std::size_t comma = bytes.find(',');
  if (comma == 0) {
    return bytes.substr(1);
  }
  const std::string_view name = bytes.substr(0, comma);
  const std::size_t line_end = bytes.find('\n');
  const bool name_has_line_end = line_end < comma;
  std::string_view command;
  std::size_t entry_end = bytes.size();
  if (comma != std::string_view::npos) {
    const std::size_t command_end = name_has_line_end ? bytes.find('\n', comma) : line_end;
    command = bytes.substr(comma + 1, command_end - std::min(command_end, comma + 1));
    if (command_end != std::string_view::npos) {
      entry_end = command_end + 1;
      if (!command.empty() && command.back() == '\r') {
        command.remove_suffix(1);
      }
    }
  }
  NumberedList& names = InstallState.RegistryNames;
  NumberedList& lines = InstallState.RegistryLines;
  if (name_has_line_end || comma == std::string_view::npos) {
    const std::string joined_name = JoinCarriageReturns(name);
    names.Append(joined_name);
    lines.Append(joined_name + InstallStateRecord::CommaText + std::string(command));
  } else {
    names.AppendPart(name);
    lines.AppendPart(bytes.substr(0, comma + 1 + command.size()));
  }
  ++InstallState.RegistryReadCount;
  return bytes.substr(entry_end);
}

// A bit for each item's hash, in a table of at least thirty-two bits per item:
// most names read are no item's, and a bit that is not set tells so before any
// search.
class ItemFilter {
 public:
  explicit ItemFilter(std::size_t items)
      : words_(std::bit_ceil(std::max<std::size_t>(items * 32, 1 << 16)) / 64) {}

  void Add(std::size_t hash) { words_[WordOf(hash)] |= BitOf(hash); }
  bool MayHold(std::size_t hash) const { return (words_[WordOf(hash)] & BitOf(hash)) != 0; }

 private:
  std::size_t WordOf(std::size_t hash) const { return (hash >> 6) & (words_.size() - 1); }
  static std::uint64_t BitOf(std::size_t hash) { return std::uint64_t{1} << (hash & 63); }

  std::vector<std::uint64_t> words_;
};

// For every non-empty item, the index of the first entry read whose name equals
// it, or 0 when none does: one pass over the names read, whatever their number.
FirstEntries FindFirstEntries() {
  const std::hash<std::string_view> hash;
  ItemFilter maybe_item(static_cast<std::size_t>(std::max(InstallState.ItemCount, 0)));
  FirstEntries first_entries;
  for (std::int32_t i = 1; i <= InstallState.ItemCount; ++i) {
    const std::string_view item = InstallState.ItemList.At(i);
    if (!item.empty()) {
      first_entries.emplace(item, 0);
      maybe_item.Add(hash(item));
    }
  }
  for (std::int32_t k = 1; k <= InstallState.RegistryReadCount; ++k) {
    const std::string_view name = InstallState.RegistryNames[k];
    if (!maybe_item.MayHold(hash(name))) {
      continue;
    }
    const auto found = first_entries.find(name);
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
    const std::string_view item = InstallState.ItemList.At(i);
    if (!item.empty()) {
      MergeRegistryEntry(item, first_entries.at(item));
    }
  }
}

}  // namespace

RegistryRead ReadCommandRegistry() {
  const auto registry = std::make_shared<FileText>();
  std::string why;
  const ReadResult read = registry->Read(kRegistryPath, &InstallState.RegistryStamp, &why);
  if (read == ReadResult::kMissing) {
    return RegistryRead::kMissing;
  }
  if (read != ReadResult::kRead) {
    RecordFailureReason(why);
    return RegistryRead::kUnreadable;
  }
  try {
    // Room for every entry from the start, and for one more per item to merge:
    // a list that grows by doubling lays its entries down twice.
    std::string_view bytes = registry->bytes();
    const std::uint64_t most_entries = MostEntriesIn(bytes);
    const auto items = static_cast<std::uint64_t>(std::max(InstallState.ItemCount, 0));
    InstallState.RegistryNames.Share(bytes, registry);
    InstallState.RegistryLines.Share(bytes, registry);
    InstallState.RegistryNames.Reserve(most_entries);
    InstallState.RegistryLines.Reserve(most_entries + items);
    InstallState.RegistryReadCount = 1;
    while (!bytes.empty()) {
      bytes = ReadEntry(bytes);
    }
    --InstallState.RegistryReadCount;
  } catch (const std::bad_alloc&) {
    ForgetCommandRegistry();
    RecordFailureReason("not enough memory for the entries of zrCommands");
    return RegistryRead::kUnreadable;
  }
  return RegistryRead::kRead;
}

bool MergeCommandRegistry() {
  if (InstallState.ItemList.HighestIndex() < 1) {
    return false;
  }
  InstallState.RegistryWriteCount = InstallState.RegistryReadCount;
  InstallState.PackageName = InstallState.ItemList.At(1);
  try {
    MergeItems();
    return true;
  } catch (const std::bad_alloc&) {
    RecordFailureReason("not enough memory to merge zrCommands");
    return false;
  }
}

RegistryWrite WriteCommandRegistry() {
  return MergeCommandRegistry() ? SaveCommandRegistry() : RegistryWrite::kFailed;
}

void ForgetCommandRegistry() {
  InstallState.RegistryNames = NumberedList();
  InstallState.RegistryLines = NumberedList();
  InstallState.RegistryReadCount = 0;
  InstallState.RegistryWriteCount = 0;
  InstallState.RegistryStamp = FileStamp();
  InstallState.RunRecord.lines.clear();
}

std::string PackageRegistryLine(std::string_view item, std::string_view package) {
  using R = InstallStateRecord;
  std::string line(item);
  line.append(R::CommaText).append(R::LoadCommandWord).append(R::SpaceText);
  line.append(R::PackageRootFolder).append(R::BackslashText).append(package);
  return line.append(R::BackslashText).append(item).append(R::DotText).append("zrm");
}

void MergeRegistryEntry(std::string_view item, std::int32_t first_entry) {
  const std::string entry = PackageRegistryLine(item, InstallState.PackageName);
  std::vector<RecordedLine>& recorded = InstallState.RunRecord.lines;
  if (first_entry > 0) {
    const std::string_view before = InstallState.RegistryLines[first_entry];
    if (before != entry) {
      recorded.push_back({std::string(item), entry, std::string(before)});
    }
    InstallState.RegistryLines.Replace(first_entry, entry);
  } else {
    ++InstallState.RegistryWriteCount;
    recorded.push_back({std::string(item), entry, std::nullopt});
    InstallState.RegistryLines.Append(entry);
  }
}
