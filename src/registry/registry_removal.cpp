// Taking back the registry lines of a package, for the uninstall: one pass
// over the registry a piece at a time, as the install's.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"
#include "registry/command_registry.h"
#include "registry/registry_entries.h"
#include "state/install_state.h"
#include "state/run_files.h"

namespace {

// For each recorded name: the line the install wrote and the one it replaced,
// the first entry of the name met, and whether one that reads as the install
// wrote it was met (and taken back).
struct OfName {
  const RecordedLine* recorded;
  bool held_below;
  std::optional<std::string> first;
  bool as_written = false;
};

// The removal's pass: the first entry of each recorded name that still reads
// exactly as the install wrote it is dropped, or given back the line that
// stood before (but for a name held below another package's line); every
// other entry that reads as an install of the package writes a line is
// dropped; the rest goes out as read.
class TakeBackPass : public RegistryPass {
 public:
  TakeBackPass(const std::vector<RecordedLine>& lines,
               const std::unordered_set<std::string>& held_below, const std::string& package)
      : package_(package),
        without_name_(PackageRegistryLine("", package).size()),
        filter_(lines.size()) {
    for (const RecordedLine& line : lines) {
      of_name_.emplace(line.name, OfName{&line, held_below.contains(line.name), std::nullopt});
      filter_.Add(line.name);
    }
  }

  // Most lines are neither of a recorded name nor of the length of a line of
  // the package: both tell at once.
  bool MayTake(std::string_view name, std::string_view line) const override {
    return filter_.MayHold(name) || MayBePackageLine(name, line);
  }

  void Take(const RegistryEntry& entry, RegistryWriter& writer) override {
    if (entry.dropped) {
      return;
    }
    const EntryText text(entry);
    if (const auto it = of_name_.find(text.name); it != of_name_.end()) {
      OfName& of_name = it->second;
      if (!of_name.first) {
        of_name.first.emplace(text.line);
      }
      if (!of_name.held_below && !of_name.as_written && text.line == of_name.recorded->written) {
        of_name.as_written = true;
        changes_ = true;
        if (const std::optional<std::string>& before = of_name.recorded->before) {
          writer.Add(*before);
          wrote_a_line_ = true;
        }
        return;
      }
    }
    if (MayBePackageLine(text.name, text.line) &&
        IsPackageRegistryLine(text.line, text.name, package_)) {
      removed_.emplace_back(text.line);
      changes_ = true;
      return;
    }
    writer.Add(text.line);
    wrote_a_line_ = true;
  }

  void Finish(RegistryWriter&) override {}

  // What became of each of `lines` (those the pass was made with).
  std::vector<LineTakeBack> Outcomes(const std::vector<RecordedLine>& lines) const {
    std::vector<LineTakeBack> outcomes;
    for (const RecordedLine& line : lines) {
      const OfName& of_name = of_name_.at(line.name);
      if (of_name.held_below) {
        // The recorded line lies below another package's, whose record takes
        // over its earlier text; a line of the package still standing is one
        // an item given twice added.
        outcomes.push_back(LineTakeBack::kPassedOn);
      } else if (of_name.as_written) {
        outcomes.push_back(line.before ? LineTakeBack::kRestored : LineTakeBack::kRemoved);
      } else if (!of_name.first || *of_name.first == line.before ||
                 IsAnyPackageRegistryLine(*of_name.first, line.name)) {
        outcomes.push_back(LineTakeBack::kAbsent);  // nothing of the install is left there
      } else {
        outcomes.push_back(LineTakeBack::kKept);
      }
    }
    return outcomes;
  }

  bool changes() const { return changes_; }
  bool wrote_a_line() const { return wrote_a_line_; }
  std::vector<std::string>& removed() { return removed_; }

 private:
  bool MayBePackageLine(std::string_view name, std::string_view line) const {
    return line.size() == without_name_ + 2 * name.size();
  }

  const std::string& package_;
  std::size_t without_name_;  // the length of the package's line, but for its name twice
  ItemFilter filter_;         // of the recorded names
  std::unordered_map<std::string_view, OfName> of_name_;
  std::vector<std::string> removed_;
  bool changes_ = false;
  bool wrote_a_line_ = false;
};

}  // namespace

RegistryTakeBack TakeBackCommandRegistry(const std::vector<RecordedLine>& lines,
                                         const std::unordered_set<std::string>& held_below,
                                         const std::string& package, bool created_by_install) {
  RegistryTakeBack result;
  RegistryReading registry;
  const RegistryRead read = registry.Open();
  if (read != RegistryRead::kRead) {
    result.read = read;
    return result;  // missing: no line of the package is left
  }
  FileReplacement replacement(kRegistryPath, LinkHandling::kKeepLink, std::string_view());
  replacement.NotReadAgain();
  TakeBackPass pass(lines, held_below, package);
  result.read = registry.Pass(pass, &replacement);
  if (result.read != RegistryRead::kRead) {
    return result;
  }
  result.outcomes = pass.Outcomes(lines);
  result.removed = std::move(pass.removed());
  if (!pass.changes()) {
    return result;  // left as it is, line ends and all
  }
  std::string why;
  if (created_by_install && !pass.wrote_a_line() && !registry.PassedLinesAsRead()) {
    // The installs created it, and no line is left: it goes.
    result.written = RegistryWriteOf(
        ChangeOf(RemoveUnchangedFile(kRegistryPath, InstallState.RegistryStamp, &why)), why);
  } else {
    result.written =
        RegistryWriteOf(ChangeOf(replacement.Commit(&InstallState.RegistryStamp, &why)), why);
  }
  return result;
}
