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
#include "registry/registry_parts.h"
#include "state/install_state.h"
#include "state/run_files.h"
#include "state/text_lines.h"

namespace {

// Writes RegistryLines 1 to RegistryWriteCount in the place of "zrCommands",
// provided it is still the file read.
RegistryWrite SaveRegistry() {
  const NumberedList& lines = InstallState.RegistryLines;
  FileReplacement replacement(kRegistryPath, LinkHandling::kKeepLink, lines.SharedText());
  RegistryWriter writer(replacement, lines.SharedText());
  if (lines.SharedText().starts_with(kByteOrderMark)) {
    writer.AddAsRead(lines.SharedText().substr(0, kByteOrderMark.size()));  // kept where it stands
  }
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
    AddFailureReason("not enough memory to write zrCommands");
    return RegistryWrite::kFailed;
  }
}

RegistryWrite RemoveCommandRegistry() {
  std::string why;
  switch (RemoveUnchangedFile(kRegistryPath, InstallState.RegistryStamp, &why)) {
    case RemoveResult::kRemoved:
      return RegistryWrite::kDone;
    case RemoveResult::kChanged:
      return RegistryWrite::kChanged;
    case RemoveResult::kFailed:
      break;
  }
  AddFailureReason(why);
  return RegistryWrite::kFailed;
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
// RegistryLines, and returns the bytes after it. An empty name is dropped with
// its comma. The entries stay parts of the registry as read, but for the rare
// composed one (its line gets its name's line ends joined, or the comma added).
std::string_view ReadEntry(std::string_view bytes) {
  const RegistryEntry entry = EntryAt(bytes, true);
  if (entry.dropped) {
    return bytes.substr(entry.size);
  }
  NumberedList& names = InstallState.RegistryNames;
  NumberedList& lines = InstallState.RegistryLines;
  if (entry.composed) {
    names.Append(JoinCarriageReturns(entry.name));
    lines.Append(ComposedLine(entry));
  } else {
    names.AppendPart(entry.name);
    lines.AppendPart(entry.line);
  }
  ++InstallState.RegistryReadCount;
  return bytes.substr(entry.size);
}

}  // namespace

RegistryRead ReadCommandRegistry() {
  const auto registry = std::make_shared<WholeFile>();
  std::string why;
  const ReadResult read = registry->Read(kRegistryPath, &InstallState.RegistryStamp, &why);
  if (read == ReadResult::kMissing) {
    return RegistryRead::kMissing;
  }
  if (read != ReadResult::kRead) {
    AddFailureReason(why);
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
    if (bytes.starts_with(kByteOrderMark)) {
      bytes.remove_prefix(kByteOrderMark.size());  // no part of the first name
    }
    InstallState.RegistryNames.Reserve(most_entries);
    InstallState.RegistryLines.Reserve(most_entries + items);
    InstallState.RegistryReadCount = 1;
    while (!bytes.empty()) {
      bytes = ReadEntry(bytes);
    }
    --InstallState.RegistryReadCount;
  } catch (const std::bad_alloc&) {
    ForgetCommandRegistry();
    AddFailureReason("not enough memory for the entries of zrCommands");
    return RegistryRead::kUnreadable;
  }
  return RegistryRead::kRead;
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
  using R = RunState;
  std::string line;
  line.reserve(2 * item.size() + package.size() +
               32);  // the rest is under 32 bytes: one allocation
  line.append(item).append(R::CommaText).append(R::LoadCommandWord).append(R::SpaceText);
  line.append(R::PackageRootFolder).append(R::BackslashText).append(package);
  return line.append(R::BackslashText).append(item).append(R::DotText).append("zrm");
}

namespace {

// Where the name at the front of `bytes` ends: the first comma, or npos. Names
// are short, and most hold no line end: one pass over them tells both.
std::size_t NameEnd(std::string_view bytes, bool& holds_line_end) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == ',') {
      holds_line_end = false;
      return i;
    }
    if (bytes[i] == '\n') {
      holds_line_end = true;
      return bytes.find(',', i);
    }
  }
  holds_line_end = false;
  return std::string_view::npos;
}

}  // namespace

RegistryEntry EntryAt(std::string_view bytes, bool at_end) {
  RegistryEntry entry;
  bool name_holds_line_end = false;
  const std::size_t comma = NameEnd(bytes, name_holds_line_end);
  if (comma == 0) {
    entry.size = 1;
    entry.complete = entry.dropped = true;
    return entry;
  }
  if (comma == std::string_view::npos) {
    // The name runs to the end of the data, without a command text.
    entry.complete = at_end;
    entry.composed = true;
    entry.name = bytes;
    entry.size = bytes.size();
    return entry;
  }
  const std::size_t command_end = bytes.find('\n', comma);
  if (command_end == std::string_view::npos && !at_end) {
    return entry;  // the command text may go on
  }
  entry.complete = true;
  entry.name = bytes.substr(0, comma);
  entry.composed = name_holds_line_end;
  entry.command = bytes.substr(comma + 1, command_end - std::min(command_end, comma + 1));
  entry.size = bytes.size();
  if (command_end != std::string_view::npos) {
    entry.size = command_end + 1;
    entry.command.remove_suffix(CarriageReturnsAtEnd(entry.command));
  }
  entry.line = bytes.substr(0, comma + 1 + entry.command.size());
  return entry;
}

std::string ComposedLine(const RegistryEntry& entry) {
  if (!entry.composed) {
    return std::string(entry.line);
  }
  return JoinCarriageReturns(entry.name) + RunState::CommaText + std::string(entry.command);
}

// The outcome for the registry of changing its file; a failure's reason is
// recorded.
RegistryWrite RegistryWriteOf(ReplaceResult result, const std::string& why) {
  switch (result) {
    case ReplaceResult::kReplaced:
    case ReplaceResult::kUnchanged:
      return RegistryWrite::kDone;
    case ReplaceResult::kChanged:
      return RegistryWrite::kChanged;
    case ReplaceResult::kFailed:
      break;
  }
  AddFailureReason(why);
  return RegistryWrite::kFailed;
}
