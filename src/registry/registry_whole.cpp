// The registry read and written whole, as the uninstall takes a package's lines
// back: read into memory in one go, its entries parts of the bytes read
// (RegistryNames, RegistryLines), and written back from them.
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
#include "registry/registry_entries.h"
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
  return RegistryWriteOf(ChangeOf(replacement.Commit(&InstallState.RegistryStamp, &why)), why);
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
  return RegistryWriteOf(
      ChangeOf(RemoveUnchangedFile(kRegistryPath, InstallState.RegistryStamp, &why)), why);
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
