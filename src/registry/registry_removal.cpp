// Taking back the registry lines of a package, for the uninstall: one pass
// over the registry a piece at a time, as the install's.
#include <algorithm>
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

// For each recorded name: its recorded lines (the upper first), the first
// entry of the name met, and how its entries meet the recorded lines. When
// the name has as many entries as recorded lines, each entry meets the line
// of its place; otherwise those that read as the installs wrote them meet the
// lines from the lowest up.
struct OfName {
  std::vector<std::size_t> lines;     // into the recorded lines
  bool held = false;                  // another record holds a line of it as its earlier text
  std::size_t passed_on = 0;          // 1: the upper one is left to another record
  std::size_t entries = 0;            // entries of the name met
  std::size_t as_written = 0;         // entries met that read as one of the lines
  bool by_place = false;              // each entry meets the line of its place
  std::size_t first_matched = 0;      // the line the first of those entries meets
  std::size_t entries_unmatched = 0;  // entries, at the top, that meet none
  std::optional<std::string> first;
};

// The removal's pass, as TakeBackCommandRegistry says. Counting, it only
// counts the entries that read as a recorded line, for the pass after it.
class TakeBackPass : public RegistryPass {
 public:
  TakeBackPass(const std::vector<RecordedLine>& lines,
               const std::unordered_set<std::string>& held_below, const std::string& package)
      : lines_(lines),
        package_(package),
        without_name_(PackageRegistryLine("", package).size()),
        filter_(lines.size()),
        matched_(lines.size(), false),
        by_place_(lines.size(), LineTakeBack::kAbsent) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto [it, added] = of_name_.try_emplace(lines[i].name);
      it->second.lines.push_back(i);
      if (added) {
        it->second.held = held_below.contains(lines[i].name);
        it->second.passed_on = it->second.held ? 1 : 0;
        filter_.Add(lines[i].name);
      }
    }
  }

  // Whether a name has several recorded lines to match, which takes a count
  // of its entries first.
  bool NeedsCount() const {
    return std::any_of(of_name_.begin(), of_name_.end(),
                       [](const auto& entry) { return entry.second.lines.size() > 1; });
  }

  void Count() { counting_ = true; }

  // After the count: as many entries as lines meet them place by place;
  // otherwise the lowest entries that read as written meet the lowest lines.
  void TakeBack() {
    counting_ = false;
    for (auto& [name, of_name] : of_name_) {
      const std::size_t lines = of_name.lines.size() - of_name.passed_on;
      of_name.by_place = of_name.lines.size() > 1 && of_name.entries == of_name.lines.size();
      if (lines > 1 && !of_name.by_place) {
        of_name.first_matched = lines > of_name.as_written ? lines - of_name.as_written : 0;
        of_name.entries_unmatched = of_name.as_written > lines ? of_name.as_written - lines : 0;
      }
      of_name.as_written = 0;
      of_name.entries = 0;
    }
  }

  // Most lines are neither of a recorded name nor of the length of a line of
  // the package: both tell at once.
  bool MayTake(std::string_view name, std::string_view line) const override {
    return filter_.MayHold(name) || (!counting_ && MayBePackageLine(name, line));
  }

  void Take(const RegistryEntry& entry, RegistryWriter& writer) override {
    if (entry.dropped) {
      return;
    }
    const EntryText text(entry);
    if (const auto it = of_name_.find(text.name); it != of_name_.end()) {
      if (counting_) {
        ++it->second.entries;
        it->second.as_written += ReadsAsWritten(it->second, text.line) ? 1 : 0;
        return;
      }
      if (TakeBackLine(it->second, text.line, writer)) {
        return;
      }
    }
    if (counting_) {
      return;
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

  // What became of each of the recorded lines.
  std::vector<LineTakeBack> Outcomes() const {
    std::vector<LineTakeBack> outcomes(lines_.size(), LineTakeBack::kAbsent);
    for (const auto& [name, of_name] : of_name_) {
      bool told_kept = false;
      for (std::size_t at = 0; at < of_name.lines.size(); ++at) {
        const std::size_t i = of_name.lines[at];
        if (of_name.by_place) {
          outcomes[i] = matched_[i]
                            ? (lines_[i].before ? LineTakeBack::kRestored : LineTakeBack::kRemoved)
                            : by_place_[i];
        } else if (at < of_name.passed_on) {
          // The recorded line lies below another package's, whose record
          // takes over its earlier text.
          outcomes[i] = LineTakeBack::kPassedOn;
        } else if (matched_[i]) {
          outcomes[i] = lines_[i].before ? LineTakeBack::kRestored : LineTakeBack::kRemoved;
        } else if (!told_kept && of_name.first && *of_name.first != lines_[i].before &&
                   !IsAnyPackageRegistryLine(*of_name.first, name)) {
          outcomes[i] = LineTakeBack::kKept;  // the name's upper line changed since
          told_kept = true;
        }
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

  bool ReadsAsWritten(const OfName& of_name, std::string_view line) const {
    return std::any_of(of_name.lines.begin(), of_name.lines.end(),
                       [&](std::size_t i) { return lines_[i].written == line; });
  }

  // Takes back the recorded line an entry of its name meets, if it meets one:
  // it goes, or the line before it comes back.
  bool TakeBackLine(OfName& of_name, std::string_view line, RegistryWriter& writer) {
    if (!of_name.first) {
      of_name.first.emplace(line);
    }
    if (of_name.by_place) {
      return TakeBackInPlace(of_name, line, writer);
    }
    if (!ReadsAsWritten(of_name, line)) {
      return false;
    }
    const std::size_t met = of_name.as_written++;
    if (met < of_name.entries_unmatched) {
      return false;
    }
    const std::size_t at =
        of_name.passed_on + of_name.first_matched + met - of_name.entries_unmatched;
    if (at >= of_name.lines.size()) {
      return false;
    }
    Match(of_name.lines[at], writer);
    return true;
  }

  // An entry of a name whose entries meet its lines place by place: one that
  // reads as written is taken back; another package's line where the record
  // holds a line another record holds too is that record's to take back; any
  // other is the user's and stays, named as changed since unless it is the
  // earlier text itself.
  bool TakeBackInPlace(OfName& of_name, std::string_view line, RegistryWriter& writer) {
    const std::size_t i = of_name.lines[of_name.entries++];
    if (ReadsAsWritten(of_name, line)) {
      Match(i, writer);
      return true;
    }
    const std::string& name = lines_[i].name;
    if (IsAnyPackageRegistryLine(line, name)) {
      by_place_[i] = of_name.held ? LineTakeBack::kPassedOn : LineTakeBack::kAbsent;
    } else if (line != lines_[i].before) {
      by_place_[i] = LineTakeBack::kKept;
    }
    return false;
  }

  // The recorded line `i` is met: it goes, or the line before it comes back.
  void Match(std::size_t i, RegistryWriter& writer) {
    const RecordedLine& recorded = lines_[i];
    matched_[i] = true;
    changes_ = true;
    if (recorded.before) {
      writer.Add(*recorded.before);
      wrote_a_line_ = true;
    }
  }

  const std::vector<RecordedLine>& lines_;
  const std::string& package_;
  std::size_t without_name_;  // the length of the package's line, but for its name twice
  ItemFilter filter_;         // of the recorded names
  std::unordered_map<std::string_view, OfName> of_name_;
  std::vector<bool> matched_;           // of each recorded line
  std::vector<LineTakeBack> by_place_;  // of each line of a name met place by place, unmatched
  std::vector<std::string> removed_;
  bool counting_ = false;
  bool changes_ = false;
  bool wrote_a_line_ = false;
};

// Counts, for a pass that matches several lines of a name from the lowest up,
// the entries that read as recorded lines. The stamp the count saw goes into
// `counted`; false when the registry could not be read (the reason recorded).
bool CountRecordedLines(TakeBackPass& pass, FileStamp& counted) {
  RegistryReading registry;
  const RegistryRead read = registry.Open();
  counted = InstallState.RegistryStamp;
  if (read == RegistryRead::kMissing) {
    return true;
  }
  pass.Count();
  return read == RegistryRead::kRead && registry.Pass(pass, nullptr) == RegistryRead::kRead;
}

}  // namespace

RegistryTakeBack TakeBackCommandRegistry(const std::vector<RecordedLine>& lines,
                                         const std::unordered_set<std::string>& held_below,
                                         const std::string& package, bool created_by_install) {
  RegistryTakeBack result;
  TakeBackPass pass(lines, held_below, package);
  FileStamp counted;
  const bool count = pass.NeedsCount();
  if (count && !CountRecordedLines(pass, counted)) {
    result.read = RegistryRead::kUnreadable;
    return result;
  }
  pass.TakeBack();
  RegistryReading registry;
  const RegistryRead read = registry.Open();
  if (count && !(InstallState.RegistryStamp == counted)) {
    result.written = RegistryWrite::kChanged;  // changed since the count: counted again
    return result;
  }
  if (read != RegistryRead::kRead) {
    result.read = read;
    return result;  // missing: no line of the package is left
  }
  FileReplacement replacement(kRegistryPath, LinkHandling::kKeepLink, std::string_view());
  replacement.NotReadAgain();
  result.read = registry.Pass(pass, &replacement);
  if (result.read != RegistryRead::kRead) {
    return result;
  }
  result.outcomes = pass.Outcomes();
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
    result.written = RegistryWriteOf(ChangeOf(registry.Commit(replacement, &why)), why);
  }
  return result;
}
