// Read, merge and write of the command registry. Fields: the registry bytes,
// then the package items, one per line. Properties: the registry written,
// read back, holds exactly the merged entries; every entry read is kept in
// its place, or replaced there by the entry of an item of that name; every
// non-empty item has its entry; without a package the file is untouched.
// An item that begins with a comma is left out of the read-back: its line
// begins with a comma, and such a line reads back without it, by the format.
#include <algorithm>

#include "fuzz_support.h"
#include "registry/command_registry.h"
#include "state/install_state.h"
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

  ResetInstallState();
  for (const std::string& item : items) {
    InstallState.ItemList.Append(item);
  }
  InstallState.ItemCount = static_cast<std::int32_t>(items.size());
  FUZZ_CHECK(ReadCommandRegistry() == RegistryRead::kRead);
  const auto read = Entries(InstallState.RegistryLines, InstallState.RegistryReadCount);
  const auto names = Entries(InstallState.RegistryNames, InstallState.RegistryReadCount);
  const bool written = WriteCommandRegistry() == RegistryWrite::kWritten;
  FUZZ_CHECK(written == !items.empty());
  if (items.empty()) {
    FUZZ_CHECK(ReadBytes("zrCommands") == fields[0]);
    return 0;
  }
  const auto merged = Entries(InstallState.RegistryLines, InstallState.RegistryWriteCount);
  const std::string& package = items[0];

  for (std::size_t k = 0; k < read.size(); ++k) {
    const bool replaced = merged[k] == EntryFor(names[k], package) &&
                          std::find(items.begin(), items.end(), names[k]) != items.end();
    FUZZ_CHECK(merged[k] == read[k] || replaced);
  }
  for (const std::string& item : items) {
    FUZZ_CHECK(item.empty() ||
               std::find(merged.begin(), merged.end(), EntryFor(item, package)) != merged.end());
  }

  const bool comma_first_item =
      std::any_of(items.begin(), items.end(),
                  [](const std::string& item) { return !item.empty() && item[0] == ','; });
  if (comma_first_item) {
    return 0;
  }
  ResetInstallState();
  FUZZ_CHECK(ReadCommandRegistry() == RegistryRead::kRead);
  FUZZ_CHECK(Entries(InstallState.RegistryLines, InstallState.RegistryReadCount) == merged);
  return 0;
}
