// What the registry holds of a package, for the status: one pass over it a
// piece at a time, as the install's, that writes nothing.
#include <string>
#include <unordered_map>
#include <vector>

#include "registry/command_registry.h"
#include "registry/registry_entries.h"
#include "state/text_lines.h"

namespace {

class PackageLinesPass : public RegistryPass {
 public:
  PackageLinesPass(const std::string& package, const std::vector<std::string>& items,
                   PackageLines& found)
      : package_(package),
        without_name_(PackageRegistryLine("", package).size()),
        filter_(items.size()),
        found_(found) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      index_.emplace(items[i], i);
      filter_.Add(items[i]);
    }
  }

  // Most lines are neither an item's nor of the length of a line of the
  // package: both tell at once.
  bool MayTake(std::string_view name, std::string_view line) const override {
    return filter_.MayHold(name) || MayBePackageLine(name, line);
  }

  void Take(const RegistryEntry& entry, RegistryWriter&) override {
    if (entry.dropped) {
      return;
    }
    const EntryText text(entry);
    const bool as_written = MayBePackageLine(text.name, text.line) &&
                            IsPackageRegistryLine(text.line, text.name, package_);
    found_.as_written += as_written ? 1 : 0;
    if (const auto it = index_.find(text.name); it != index_.end()) {
      ItemLines& of_item = found_.of_items[it->second];
      of_item.named = true;
      of_item.as_written = of_item.as_written || as_written;
    }
  }

  void Finish(RegistryWriter&) override {}

 private:
  bool MayBePackageLine(std::string_view name, std::string_view line) const {
    return line.size() == without_name_ + 2 * name.size();
  }

  const std::string& package_;
  std::size_t without_name_;  // the length of the package's line, but for its name twice
  ItemFilter filter_;
  std::unordered_map<std::string_view, std::size_t> index_;  // items by name
  PackageLines& found_;
};

}  // namespace

RegistryRead FindPackageLines(const std::string& package, const std::vector<std::string>& items,
                              PackageLines& found) {
  found = PackageLines();
  found.of_items.assign(items.size(), {});
  RegistryReading registry;
  const RegistryRead read = registry.Open();
  if (read != RegistryRead::kRead) {
    return read;
  }
  PackageLinesPass pass(package, items, found);
  return registry.Pass(pass, nullptr);
}
