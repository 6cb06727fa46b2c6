// Taking back the registry lines of a package, for the uninstall.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "registry/command_registry.h"
#include "state/install_state.h"

namespace {

// Whether the entry `k` reads as the line an install of `package` writes for
// its name. Most lines are no line of the package: their length tells before
// the package's line is composed.
bool IsPackageEntry(std::int32_t k, const std::string& package, std::size_t without_name) {
  const std::string_view name = InstallState.RegistryNames[k];
  const std::string_view line = InstallState.RegistryLines[k];
  return line.size() == without_name + 2 * name.size() &&
         IsPackageRegistryLine(line, name, package);
}

}  // namespace

std::vector<LineTakeBack> TakeBackRegistryLines(const std::vector<RecordedLine>& lines,
                                                const std::unordered_set<std::string>& held_below) {
  InstallState.RegistryWriteCount = InstallState.RegistryReadCount;
  // For each recorded name, in one pass over the entries: its first entry, and
  // its first entry that reads as the install wrote it.
  struct Found {
    std::string_view written;
    std::int32_t first = 0;
    std::int32_t as_written = 0;
  };
  std::unordered_map<std::string_view, Found> found;
  for (const RecordedLine& line : lines) {
    found.emplace(line.name, Found{line.written});
  }
  NumberedList& entries = InstallState.RegistryLines;
  for (std::int32_t k = 1; k <= InstallState.RegistryReadCount; ++k) {
    const auto it = found.find(InstallState.RegistryNames[k]);
    if (it == found.end()) {
      continue;
    }
    Found& of_name = it->second;
    of_name.first = of_name.first == 0 ? k : of_name.first;
    if (of_name.as_written == 0 && entries[k] == of_name.written) {
      of_name.as_written = k;
    }
  }
  std::vector<LineTakeBack> outcomes;
  for (const RecordedLine& line : lines) {
    const Found& of_name = found.at(line.name);
    if (held_below.contains(line.name)) {
      // The recorded line lies below another package's, whose record takes
      // over its earlier text; a line of the package still standing is one
      // an item given twice added.
      outcomes.push_back(LineTakeBack::kPassedOn);
    } else if (of_name.as_written != 0) {
      entries.Replace(of_name.as_written, line.before.value_or(""));
      outcomes.push_back(line.before ? LineTakeBack::kRestored : LineTakeBack::kRemoved);
    } else if (of_name.first == 0 || entries[of_name.first] == line.before ||
               IsAnyPackageRegistryLine(entries[of_name.first], line.name)) {
      outcomes.push_back(LineTakeBack::kAbsent);  // nothing of the install is left there
    } else {
      outcomes.push_back(LineTakeBack::kKept);
    }
  }
  return outcomes;
}

std::int32_t RemovePackageLines(const std::string& package, std::vector<std::string>* removed) {
  InstallState.RegistryWriteCount = InstallState.RegistryReadCount;
  std::int32_t count = 0;
  const std::size_t without_name = PackageRegistryLine("", package).size();
  for (std::int32_t k = 1; k <= InstallState.RegistryReadCount; ++k) {
    if (IsPackageEntry(k, package, without_name)) {
      if (removed != nullptr) {
        removed->emplace_back(InstallState.RegistryLines[k]);
      }
      InstallState.RegistryLines.Replace(k, "");
      ++count;
    }
  }
  return count;
}

bool RegistryHoldsALine() {
  for (std::int32_t j = 1; j <= InstallState.RegistryWriteCount; ++j) {
    if (InstallState.RegistryLines[j].size() > 1) {
      return true;
    }
  }
  return false;
}
