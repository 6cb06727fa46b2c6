// Taking back the registry lines of a package, for the uninstall.
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "registry/command_registry.h"
#include "state/install_state.h"

std::vector<LineTakeBack> TakeBackRegistryLines(const std::vector<RecordedLine>& lines) {
  InstallState.RegistryWriteCount = InstallState.RegistryReadCount;
  // The first entry read of each recorded name, in one pass over the names.
  std::unordered_map<std::string_view, std::int32_t> first_entries;
  for (const RecordedLine& line : lines) {
    first_entries.emplace(line.name, 0);
  }
  for (std::int32_t k = 1; k <= InstallState.RegistryReadCount; ++k) {
    const auto found = first_entries.find(InstallState.RegistryNames[k]);
    if (found != first_entries.end() && found->second == 0) {
      found->second = k;
    }
  }
  std::vector<LineTakeBack> outcomes;
  NumberedList& entries = InstallState.RegistryLines;
  for (const RecordedLine& line : lines) {
    const std::int32_t k = first_entries.at(line.name);
    if (k == 0 || entries[k].size() <= 1 || entries[k] == line.before) {
      outcomes.push_back(LineTakeBack::kAbsent);  // nothing of the install is left there
    } else if (entries[k] != line.written) {
      outcomes.push_back(LineTakeBack::kKept);
    } else {
      entries.Replace(k, line.before.value_or(""));
      outcomes.push_back(line.before ? LineTakeBack::kRestored : LineTakeBack::kRemoved);
    }
  }
  return outcomes;
}

std::int32_t RemoveRecognisedLines(const std::string& package,
                                   const std::vector<RecordedLine>& recorded) {
  InstallState.RegistryWriteCount = InstallState.RegistryReadCount;
  // The first entry of each recorded name was taken back as the record says;
  // any other entry that reads as the package's line is one too (an item
  // given twice is written twice).
  std::unordered_set<std::string_view> first_taken_back;
  for (const RecordedLine& line : recorded) {
    first_taken_back.insert(line.name);
  }
  std::int32_t removed = 0;
  const std::size_t without_name = PackageRegistryLine("", package).size();
  for (std::int32_t k = 1; k <= InstallState.RegistryReadCount; ++k) {
    const std::string_view name = InstallState.RegistryNames[k];
    const std::string_view line = InstallState.RegistryLines[k];
    // Most lines are no line of the package: their length tells before the
    // package's line is composed.
    const bool first_of_recorded = first_taken_back.erase(name) > 0;
    if (!first_of_recorded && line.size() == without_name + 2 * name.size() &&
        line == PackageRegistryLine(name, package)) {
      InstallState.RegistryLines.Replace(k, "");
      ++removed;
    }
  }
  return removed;
}

bool RegistryHoldsALine() {
  for (std::int32_t j = 1; j <= InstallState.RegistryWriteCount; ++j) {
    if (InstallState.RegistryLines[j].size() > 1) {
      return true;
    }
  }
  return false;
}
