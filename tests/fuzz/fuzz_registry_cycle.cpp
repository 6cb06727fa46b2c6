// Read, merge and write of the command registry. Fields: the registry bytes,
// then the package items, one per line. Properties: the registry written
// holds exactly what the plain way gives (the entries as the line-reading loop
// reads them, each item's entry in place of the first entry of its name or
// else added at the end, every line ended CR LF); the entries read whole are
// the plain way's; without a package the file is untouched, and so is a
// registry of text the line layer refuses.
#include <algorithm>

#include "fuzz_support.h"
#include "registry/command_registry.h"
#include "state/install_state.h"
#include "state/text_lines.h"
#include "test_support.h"

namespace {

std::vector<std::string> ItemsOf(const std::string& field) {
  std::vector<std::string> items;
  std::string::size_type start = 0;
  for (auto end = field.find('\n'); end != std::string::npos; end = field.find('\n', start)) {
    items.push_back(field.substr(start, end - start));
    start = end + 1;
  }
  if (start < field.size()) {
    items.push_back(field.substr(start));
  }
  return items;
}

std::string EntryFor(const std::string& item, const std::string& package) {
  return item + ",$load Fenro\\" + package + "\\" + item + ".zrm";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> fields = SplitFields(data, size, 2);
  const std::vector<std::string> items = ItemsOf(fields[1]);
  ClearFolder();
  WriteBytes("zrCommands", fields[0]);
  std::vector<std::string> names;
  std::vector<std::string> lines;
  ReadPlainRegistry("zrCommands", names, lines);

  ResetInstallState();
  for (const std::string& item : items) {
    InstallState.ItemList.Append(item);
  }
  InstallState.ItemCount = static_cast<std::int32_t>(items.size());
  if (UnreadableTextReason(fields[0]) != nullptr) {
    // UTF-16, or lines ended by CR alone: refused whole, and never touched.
    RegistryEntries read;
    FUZZ_CHECK(ReadRegistryEntries(read) == RegistryRead::kUnreadable);
    FUZZ_CHECK(MergeItemsIntoRegistry() == RegistryWrite::kFailed);
    FUZZ_CHECK(ReadBytes("zrCommands") == fields[0]);
    return 0;
  }
  RegistryEntries read;
  FUZZ_CHECK(ReadRegistryEntries(read) == RegistryRead::kRead);
  FUZZ_CHECK(read.names == names);
  FUZZ_CHECK(read.lines == lines);
  const bool written = MergeItemsIntoRegistry() == RegistryWrite::kDone;
  FUZZ_CHECK(written == !items.empty());
  if (items.empty()) {
    FUZZ_CHECK(ReadBytes("zrCommands") == fields[0]);
    return 0;
  }
  for (const std::string& item : items) {
    if (item.empty()) {
      continue;
    }
    const auto first = std::find(names.begin(), names.end(), item);
    if (first == names.end()) {
      lines.push_back(EntryFor(item, items[0]));
    } else {
      lines[static_cast<std::size_t>(first - names.begin())] = EntryFor(item, items[0]);
    }
  }
  // A byte-order mark at the start stays where it stands.
  std::string expected = fields[0].starts_with(kByteOrderMark) ? std::string(kByteOrderMark) : "";
  for (const std::string& line : lines) {
    AppendLine(expected, line);
  }
  // The plain way writes every line with CR LF; the program keeps the line end
  // of a line it does not change (CR CR LF too).
  FUZZ_CHECK(WithCrLf(ReadBytes("zrCommands")) == WithCrLf(expected));
  return 0;
}
