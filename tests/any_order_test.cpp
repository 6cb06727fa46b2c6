// Packages installed, upgraded and removed in any order, with the user editing
// the registry and the toolbars in between: after every removal of a package
// P, the host is what the same steps without any of P's make of it; after
// every step, /status answers 0 exactly when the install's preview lists no
// change of the package's part of the host. Random
// sequences, seeded and reproducible; a failing one is shrunk and printed.
// And the same sequences with one run killed at one of its file system calls
// and then run again: the host ends as the sequence run whole leaves it.
//
// FENRO_ANY_ORDER_SEQUENCES sets how many sequences run (default 150), and
// FENRO_ANY_ORDER_SEED the first seed. FENRO_KILL_SEQUENCES (default 4),
// FENRO_KILL_POINTS (default 15 a sequence; 0: every call of every run) and
// FENRO_KILL_CALLS (strace's names, or "all"; by default those that change a
// file) set how many are killed where.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "installer_process.h"
#include "preview_check.h"
#include "same_bytes.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const char* const kPackages[] = {"Alpha", "Beta", "Gamma", "Delta"};
// Item names the packages share, so that their lines replace each other's.
const char* const kSharedItems[] = {"Grid", "Bolt", "GearDraw"};
// The host's own toolbars: the only ones the user's edits touch, as a toolbar
// a package made has no place in a host where that package never ran.
const char* const kHostToolbars[] = {"supp/Drawing.t", "supp/Modeling.t", "supp/Print.T"};
// Registry names the user edits: the packages' shared items and the host's.
const char* const kEditedNames[] = {"Grid", "Bolt", "GearDraw", "line", "Alpha"};

enum class StepKind {
  kInstall,
  kUninstall,
  kSetLine,
  kDeleteLine,
  kAddLineAbove,
  kAddLineBelow,
  kSetLowestLine,
  kToolbarNote,
  kCutButtons,
  kDeleteRecord,        // the user deletes a package's record by hand
  kDeletePackageLines,  // the user deletes every registry line of a package by hand
};

struct Step {
  StepKind kind;
  int package = 0;  // install, uninstall, cut buttons
  int version = 0;  // install: the items, targets and hint of that version
  int edit = 0;     // edits: which name or toolbar, and the text's number
};

std::string Describe(const Step& step) {
  std::ostringstream out;
  switch (step.kind) {
    case StepKind::kInstall:
      out << "install " << kPackages[step.package] << " version " << step.version;
      break;
    case StepKind::kUninstall:
      out << "uninstall " << kPackages[step.package];
      break;
    case StepKind::kSetLine:
      out << "user sets line " << kEditedNames[step.edit % 5] << " to text " << step.edit;
      break;
    case StepKind::kDeleteLine:
      out << "user deletes line " << kEditedNames[step.edit % 5];
      break;
    case StepKind::kAddLineAbove:
      out << "user adds line " << kEditedNames[step.edit % 5] << " with text " << step.edit
          << " above";
      break;
    case StepKind::kAddLineBelow:
      out << "user adds line " << kEditedNames[step.edit % 5] << " with text " << step.edit
          << " below the first";
      break;
    case StepKind::kSetLowestLine:
      out << "user sets the lowest line " << kEditedNames[step.edit % 5] << " to text "
          << step.edit;
      break;
    case StepKind::kToolbarNote:
      out << "user adds a line to " << kHostToolbars[step.edit % 3];
      break;
    case StepKind::kDeleteRecord:
      out << "user deletes the record of " << kPackages[step.package];
      break;
    case StepKind::kDeletePackageLines:
      out << "user deletes the registry lines of " << kPackages[step.package];
      break;
    case StepKind::kCutButtons:
      out << "user cuts the buttons of " << kPackages[step.package] << " out of "
          << kHostToolbars[step.edit % 3];
      break;
  }
  return out.str();
}

std::string Describe(const std::vector<Step>& steps) {
  std::string text;
  for (const Step& step : steps) {
    text += "  " + Describe(step) + "\n";
  }
  return text;
}

// --- The steps on a host ----------------------------------------------------

// The items of a version of a package: its own name, some shared items, and
// for some versions its own name or a shared item given again.
std::vector<std::string> ItemsOf(int package, int version) {
  std::vector<std::string> items = {kPackages[package]};
  for (int i = 0; i < 3; ++i) {
    if (((version + package) >> i) & 1) {
      items.push_back(kSharedItems[i]);
    }
  }
  if (version % 3 == 0) {
    items.push_back(kPackages[package]);  // given twice
  } else if (version % 3 == 1 && items.size() > 1) {
    items.push_back(items[1]);  // a shared item given twice
  }
  return items;
}

std::string DescriptionOf(int package, int version) {
  std::string text = "[Fenro installation]\r\nformat=3\r\npackage=";
  text += kPackages[package];
  text +=
      "\r\nversion=1\r\npublisher=Fenro Tools\r\nhost=22\r\nlanguage=EN\r\n"
      "date=2026-12-01\r\nfolder=Fenro\r\nitems=1\r\n";
  for (int target = 0; target < 4; ++target) {
    text += ((version + target + package) % 3 == 0) ? "Y\r\n" : "N\r\n";
  }
  text += "hint " + std::string(kPackages[package]) + " v" + std::to_string(version) + "\r\n";
  text += "\r\n\r\n\r\n[items]\r\n";
  for (const std::string& item : ItemsOf(package, version)) {
    text += item + "\r\n";
  }
  return text;
}

std::vector<std::string> LinesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

std::string JoinedCrLf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line + "\r\n";
  }
  return bytes;
}

// The user's registry edit: the first line of the name (or the lowest) gets
// the text (or is added when there is none), is deleted, or gets a line of
// the user's above or below it.
void EditRegistry(const fs::path& host, const Step& step) {
  const std::string name = kEditedNames[step.edit % 5];
  const fs::path registry = host / "zrCommands";
  std::vector<std::string> lines =
      fs::exists(registry) ? LinesOf(ReadBytes(registry)) : std::vector<std::string>();
  const auto of_name = [&name](const std::string& line) { return line.starts_with(name + ","); };
  auto first = std::find_if(lines.begin(), lines.end(), of_name);
  if (step.kind == StepKind::kSetLowestLine) {
    const auto lowest = std::find_if(lines.rbegin(), lines.rend(), of_name);
    first = lowest == lines.rend() ? lines.end() : std::prev(lowest.base());
  }
  const std::string number = std::to_string(step.edit);
  if (step.kind == StepKind::kDeleteLine) {
    if (first != lines.end()) {
      lines.erase(first);
    }
  } else if (step.kind == StepKind::kAddLineAbove) {
    lines.insert(first, name + ",user above " + number);
  } else if (step.kind == StepKind::kAddLineBelow) {
    lines.insert(first == lines.end() ? first : std::next(first), name + ",user below " + number);
  } else {
    const std::string text = name + ",user text " + number;
    if (first != lines.end()) {
      *first = text;
    } else {
      lines.push_back(text);
    }
  }
  WriteBytes(registry, JoinedCrLf(lines));
}

// The user's toolbar edit on one of the host's own toolbars: a line of their
// own added at the end, or a package's buttons cut out as a person would (the
// five lines and the empty line before them).
void EditToolbar(const fs::path& host, const Step& step) {
  const fs::path toolbar = host / kHostToolbars[step.edit % 3];
  if (!fs::exists(toolbar)) {
    return;
  }
  std::vector<std::string> lines = LinesOf(ReadBytes(toolbar));
  if (step.kind == StepKind::kToolbarNote) {
    lines.push_back("; note " + std::to_string(step.edit));
  } else {
    const std::string command = std::string("command=!") + kPackages[step.package];
    for (std::size_t i = 0; i + 3 < lines.size(); ++i) {
      if (lines[i].starts_with("#ITEM") && lines[i + 3] == command && i + 4 < lines.size()) {
        const std::size_t from = i > 0 && lines[i - 1].empty() ? i - 1 : i;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from),
                    lines.begin() + static_cast<std::ptrdiff_t>(i + 5));
        i = from;
      }
    }
  }
  WriteBytes(toolbar, JoinedCrLf(lines));
}

// The package's record, and the registry lines of a package, deleted by hand.
void DeleteByHand(const fs::path& host, const Step& step) {
  const std::string package = kPackages[step.package];
  if (step.kind == StepKind::kDeleteRecord) {
    fs::remove(host / "Fenro" / package / "Fenro_Installed.txt");
    return;
  }
  const fs::path registry = host / "zrCommands";
  if (!fs::exists(registry)) {
    return;
  }
  std::vector<std::string> lines = LinesOf(ReadBytes(registry));
  std::erase_if(lines, [&package](const std::string& line) {
    return line.find(",$load Fenro\\" + package + "\\") != std::string::npos;
  });
  WriteBytes(registry, JoinedCrLf(lines));
}

// The installer's arguments for a run of the step.
std::vector<std::string> ArgumentsOf(const Step& step) {
  if (step.kind == StepKind::kUninstall) {
    return {"/quiet", std::string("/uninstall=") + kPackages[step.package]};
  }
  return {"/quiet"};
}

// Starts the step on the host: a run of the installer, left running (its
// process is returned), or the user's edit, done at once (none returned).
std::optional<pid_t> Start(const fs::path& host, const Step& step) {
  const fs::path output = host.string() + ".output";
  switch (step.kind) {
    case StepKind::kInstall:
      WriteBytes(host / "temp/Fenro_Installation.tmp", DescriptionOf(step.package, step.version));
      return StartInstaller(host, output, RLIM_INFINITY, ArgumentsOf(step));
    case StepKind::kUninstall:
      return StartInstaller(host, output, RLIM_INFINITY, ArgumentsOf(step));
    case StepKind::kSetLine:
    case StepKind::kDeleteLine:
    case StepKind::kAddLineAbove:
    case StepKind::kAddLineBelow:
    case StepKind::kSetLowestLine:
      EditRegistry(host, step);
      break;
    case StepKind::kToolbarNote:
    case StepKind::kCutButtons:
      EditToolbar(host, step);
      break;
    case StepKind::kDeleteRecord:
    case StepKind::kDeletePackageLines:
      DeleteByHand(host, step);
      break;
  }
  return std::nullopt;
}

// --- Comparing hosts --------------------------------------------------------

// What must be the same in the host and in the replay: the registry's lines
// as a multiset; every toolbar by its buttons (package and hint) and its other
// lines, both as multisets; which packages have a record; every other file.
struct HostView {
  std::multiset<std::string> registry;
  std::map<std::string, std::multiset<std::string>> toolbars;
  std::set<std::string> records;
  Tree rest;
  bool operator==(const HostView&) const = default;
};

// The record of a package.
std::string RecordOf(const std::string& package) {
  return "Fenro/" + package + "/Fenro_Installed.txt";
}

// The package whose line `line` reads as; empty for any other line.
std::string PackageOfLine(const std::string& line) {
  const std::string_view load = ",$load Fenro\\";
  const std::size_t package = line.find(load);
  const std::size_t end = line.find('\\', package + load.size());
  if (package == std::string::npos || end == std::string::npos) {
    return "";
  }
  return line.substr(package + load.size(), end - package - load.size());
}

bool IsUsersLine(const std::string& line) {
  return line.find(",user ") != std::string::npos;
}

std::multiset<std::string> ToolbarView(const std::string& bytes) {
  const std::vector<std::string> lines = LinesOf(bytes);
  std::multiset<std::string> view;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("#ITEM") && i + 4 < lines.size() && lines[i + 1] == "ITEM=button") {
      view.insert("button " + lines[i + 2] + " " + lines[i + 3] + " " + lines[i + 4]);
      i += 4;
    } else if (!lines[i].empty()) {
      view.insert(lines[i]);
    }
  }
  return view;
}

HostView ViewOf(const fs::path& host) {
  HostView view;
  for (const auto& [path, bytes] : ReadTree(host)) {
    if (path.ends_with("/Fenro_Installed.txt")) {
      view.records.insert(path);
    } else if (path == "zrCommands") {
      for (const std::string& line : LinesOf(bytes)) {
        if (!line.empty()) {
          view.registry.insert(line);
        }
      }
    } else if (path.starts_with("supp/")) {
      view.toolbars[path] = ToolbarView(bytes);
    } else if (!path.starts_with("temp/") && path != "FenroAutoInstaller.exe") {
      view.rest[path] = bytes;
    }
  }
  return view;
}

std::string Show(const HostView& view) {
  std::string text = "registry:\n";
  for (const std::string& line : view.registry) {
    text += "  " + line + "\n";
  }
  for (const auto& [path, lines] : view.toolbars) {
    text += path + ":\n";
    for (const std::string& line : lines) {
      text += "  " + line + "\n";
    }
  }
  for (const std::string& record : view.records) {
    text += "record " + record + "\n";
  }
  for (const auto& [path, bytes] : view.rest) {
    text += "file " + path + " (" + std::to_string(bytes.size()) + " bytes)\n";
  }
  return text;
}

// A fresh host: the example host, in a folder of its own below `root`, with
// a toolbar whose name ends in ".T" and, beside Modeling.t, its twin in letter
// case (which the case-sensitive test folder holds apart).
fs::path FreshHost(const fs::path& root, const std::string& name) {
  const fs::path host = root / name;
  fs::remove_all(host);
  fs::copy(kBaseHost, host, fs::copy_options::recursive);
  fs::rename(host / "supp/Print.t", host / "supp/Print.T");
  fs::copy_file(host / "supp/Modeling.t", host / "supp/modeling.t");
  return host;
}

bool IsOfPackage(const Step& step, int package) {
  return (step.kind == StepKind::kInstall || step.kind == StepKind::kUninstall) &&
         step.package == package;
}

// The names whose line a step picks by its place, so that on the host and on
// a replay holding another number of lines of that name it may pick lines
// that do not answer each other: the name a user's edit picks its line of, and
// an item an install gives twice (it adds its line twice where no line of its
// name was, and replaces one where one was).
const StepKind kRegistryEdits[] = {StepKind::kSetLine, StepKind::kDeleteLine,
                                   StepKind::kAddLineAbove, StepKind::kAddLineBelow,
                                   StepKind::kSetLowestLine};

bool IsRegistryEdit(const Step& step) {
  return std::find(std::begin(kRegistryEdits), std::end(kRegistryEdits), step.kind) !=
         std::end(kRegistryEdits);
}

bool IsDeletionByHand(const Step& step) {
  return step.kind == StepKind::kDeleteRecord || step.kind == StepKind::kDeletePackageLines;
}

// The names of the lines a package's record holds.
std::set<std::string> NamesRecorded(const fs::path& host, const std::string& package) {
  std::set<std::string> names;
  const fs::path record = host / RecordOf(package);
  if (fs::exists(record)) {
    for (const std::string& line : LinesOf(ReadBytes(record))) {
      if (line.starts_with("replaced\t") || line.starts_with("added\t")) {
        const std::size_t name = line.find('\t') + 1;
        names.insert(line.substr(name, line.find('\t', name) - name));
      }
    }
  }
  return names;
}

std::vector<std::string> NamesPickedByPlace(const Step& step) {
  if (step.kind == StepKind::kInstall) {
    std::vector<std::string> twice;
    std::set<std::string> met;
    for (const std::string& item : ItemsOf(step.package, step.version)) {
      if (!met.insert(item).second) {
        twice.push_back(item);
      }
    }
    return twice;
  }
  if (!IsRegistryEdit(step)) {
    return {};
  }
  return {kEditedNames[step.edit % 5]};
}

std::vector<std::string> LinesNamed(const fs::path& host, const std::string& name) {
  const fs::path registry = host / "zrCommands";
  std::vector<std::string> lines =
      fs::exists(registry) ? LinesOf(ReadBytes(registry)) : std::vector<std::string>();
  std::erase_if(lines, [&name](const std::string& line) { return !line.starts_with(name + ","); });
  return lines;
}

std::vector<std::string> LinesOfPackage(const fs::path& host, const std::string& package) {
  const fs::path registry = host / "zrCommands";
  std::vector<std::string> lines =
      fs::exists(registry) ? LinesOf(ReadBytes(registry)) : std::vector<std::string>();
  std::erase_if(lines,
                [&package](const std::string& line) { return PackageOfLine(line) != package; });
  return lines;
}

// Whether a user's edit adds or deletes a line of a name where the host holds
// several, one of them `package`'s: the lines no longer stand place by place
// as the package's record holds them, and the registry cannot tell which the
// user took away or added (an edit of the lower line and a deletion of the
// upper one with a line added below leave the same registry).
bool MovesLinesOf(const fs::path& host, const Step& step, const std::string& package) {
  if (step.kind != StepKind::kDeleteLine && step.kind != StepKind::kAddLineAbove &&
      step.kind != StepKind::kAddLineBelow) {
    return false;
  }
  const std::vector<std::string> lines = LinesNamed(host, kEditedNames[step.edit % 5]);
  return lines.size() > 1 &&
         std::any_of(lines.begin(), lines.end(), [&package](const std::string& line) {
           return PackageOfLine(line) == package;
         });
}

// Where the replay has no single answer, the removal of `package` keeps the
// promises instead: no line of the package is left; every other line that
// stood before the removal stands after it (a user's line is never removed
// or changed); every line of the host's own the replay holds is back, but
// where a package still installed holds a line of its name or the user edited
// lines of it (an edit of the package's line takes the place of the line it
// replaced); the toolbars, the records and every other file are the
// replay's, but where the package's record was deleted by hand: then only
// blocks of exactly the form an install appends are certainly the package's,
// and a toolbar it made may stay, with its button. What breaks one, or none.
std::optional<std::string> BrokenPromise(const HostView& before, HostView got, const HostView& want,
                                         const std::string& package,
                                         const std::set<std::string>& edited, bool record_lost) {
  const auto held_by_installed = [&got](const std::string& name) {
    return std::any_of(got.registry.begin(), got.registry.end(), [&](const std::string& line) {
      return line.starts_with(name + ",") && got.records.contains(RecordOf(PackageOfLine(line)));
    });
  };
  for (const std::string& line : got.registry) {
    if (PackageOfLine(line) == package) {
      return "a line of the package is left: " + line;
    }
  }
  for (const std::string& line : before.registry) {
    if (PackageOfLine(line) != package && got.registry.count(line) < before.registry.count(line)) {
      return "a line that stood before the removal is gone: " + line;
    }
  }
  for (const std::string& line : want.registry) {
    if (!IsUsersLine(line) && PackageOfLine(line).empty() &&
        got.registry.count(line) < want.registry.count(line) &&
        !held_by_installed(line.substr(0, line.find(','))) &&
        !edited.contains(line.substr(0, line.find(',')))) {
      return "a line of the host's own is not back: " + line;
    }
  }
  if (record_lost) {
    const std::string button = "button icon=" + package + ".bmp";
    for (auto& [path, lines] : got.toolbars) {
      std::erase_if(lines, [&button](const std::string& line) { return line.starts_with(button); });
    }
    std::erase_if(got.toolbars, [&](const auto& toolbar) {
      return !want.toolbars.contains(toolbar.first) &&
             std::none_of(toolbar.second.begin(), toolbar.second.end(),
                          [](const std::string& line) { return line.starts_with("button "); });
    });
  }
  if (got.toolbars != want.toolbars || got.records != want.records || got.rest != want.rest) {
    return "the toolbars, records or other files differ";
  }
  return std::nullopt;
}

// Runs `steps` on a fresh host and, beside it, each package's replay: a fresh
// host that gets every step but that package's. After every uninstall of a
// package, and after every step while it has left no trace, the host must
// hold what its replay holds; where a step picked a
// line by its place among lines the host and the replay hold in different
// numbers, the replay has no single answer, and the removal must keep the
// promises instead (`by_promises` counts those removals). Returns the first
// difference found; none when there is none.
std::optional<std::string> FirstDifference(const fs::path& root, const std::vector<Step>& steps,
                                           int* by_promises = nullptr) {
  const fs::path host = FreshHost(root, "host");
  std::vector<fs::path> replays;
  for (const char* package : kPackages) {
    replays.push_back(FreshHost(root, std::string("without ") + package));
  }
  std::vector<bool> no_single_answer(4, false);
  std::vector<bool> record_lost(4, false);  // deleted by hand
  // The host is the package's replay, the package having left no trace: from
  // the start, and after a removal compared with the replay. Then every step
  // keeps them the same.
  std::vector<bool> settled(4, true);
  std::set<std::string> edited;  // the names of lines the user edited
  for (std::size_t i = 0; i < steps.size(); ++i) {
    for (std::size_t package = 0; package < 4; ++package) {
      for (const std::string& name : NamesPickedByPlace(steps[i])) {
        no_single_answer[package] =
            no_single_answer[package] ||
            LinesNamed(host, name).size() != LinesNamed(replays[package], name).size();
      }
      no_single_answer[package] =
          no_single_answer[package] || MovesLinesOf(host, steps[i], kPackages[package]);
    }
    if (IsRegistryEdit(steps[i])) {
      edited.insert(kEditedNames[steps[i].edit % 5]);
    }
    if (IsDeletionByHand(steps[i])) {
      // What the package replaced can no longer come back: its lines, or the
      // record that holds what they replaced, are gone (unless it left no
      // trace). And where a replay holds other lines of the package than the
      // host does, the user deletes others there.
      const std::size_t owner = static_cast<std::size_t>(steps[i].package);
      for (std::size_t package = 0; package < 4; ++package) {
        no_single_answer[package] =
            no_single_answer[package] || (steps[i].kind == StepKind::kDeletePackageLines &&
                                          LinesOfPackage(host, kPackages[owner]) !=
                                              LinesOfPackage(replays[package], kPackages[owner]));
      }
      no_single_answer[owner] = no_single_answer[owner] || !settled[owner];
      record_lost[owner] =
          record_lost[owner] || (!settled[owner] && steps[i].kind == StepKind::kDeleteRecord);
      const std::set<std::string> names = NamesRecorded(host, kPackages[owner]);
      edited.insert(names.begin(), names.end());
    }
    const HostView before = ViewOf(host);
    // The step on the host and on every replay that gets it, side by side.
    std::vector<std::optional<pid_t>> runs = {Start(host, steps[i])};
    for (int package = 0; package < 4; ++package) {
      if (!IsOfPackage(steps[i], package)) {
        runs.push_back(Start(replays[static_cast<std::size_t>(package)], steps[i]));
      }
    }
    for (const std::optional<pid_t>& run : runs) {
      if (run) {
        WaitForInstaller(*run);
      }
    }
    if (const std::optional<std::string> disagreement = StatusDisagreesWithThePreview(host)) {
      return "after step " + std::to_string(i + 1) + " the status disagrees with the preview:\n" +
             *disagreement;
    }
    if (steps[i].kind == StepKind::kInstall) {
      settled[static_cast<std::size_t>(steps[i].package)] = false;
    }
    for (std::size_t package = 0; package < 4; ++package) {
      const bool removed = steps[i].kind == StepKind::kUninstall &&
                           static_cast<std::size_t>(steps[i].package) == package;
      if (!settled[package] && !removed) {
        continue;
      }
      HostView got = ViewOf(host);
      HostView want = ViewOf(replays[package]);
      if (std::find(record_lost.begin(), record_lost.end(), true) != record_lost.end()) {
        // Which package made Fenro went with the record: it may stay, empty.
        for (HostView* view : {&got, &want}) {
          std::erase_if(view->rest, [](const auto& file) { return file.second == "<folder>"; });
        }
      }
      const std::string where = "after step " + std::to_string(i + 1);
      const std::string without = "and without " + std::string(kPackages[package]) + "'s steps";
      if (!no_single_answer[package]) {
        if (!(got == want)) {
          return where + " the host holds\n" + Show(got) + without + " it holds\n" + Show(want);
        }
        settled[package] = true;
        continue;
      }
      if (by_promises != nullptr) {
        ++*by_promises;
      }
      if (const std::optional<std::string> broken =
              BrokenPromise(before, got, want, kPackages[package], edited, record_lost[package])) {
        return where + " (no single answer under the replay) " + *broken + "\nthe host holds\n" +
               Show(got) + without + " it holds\n" + Show(want);
      }
    }
  }
  return std::nullopt;
}

std::vector<Step> RandomSequence(std::mt19937& random) {
  const auto pick = [&random](int below) {
    return std::uniform_int_distribution<int>(0, below - 1)(random);
  };
  std::vector<Step> steps;
  const int count = 6 + pick(6);
  for (int i = 0; i < count; ++i) {
    const int roll = pick(12);
    Step step;
    step.package = pick(4);
    step.version = pick(6);
    step.edit = pick(60);
    step.kind = roll < 5     ? StepKind::kInstall
                : roll < 7   ? StepKind::kUninstall
                : roll < 9   ? kRegistryEdits[pick(5)]
                : roll == 9  ? StepKind::kToolbarNote
                : roll == 10 ? StepKind::kCutButtons
                             : StepKind::kDeletePackageLines;
    steps.push_back(step);
  }
  // Every package installed is removed at the end, in a random order.
  std::vector<int> order = {0, 1, 2, 3};
  std::shuffle(order.begin(), order.end(), random);
  for (int package : order) {
    steps.push_back({StepKind::kUninstall, package});
  }
  return steps;
}

// The shortest sequence, by leaving out one step at a time, that still fails.
std::vector<Step> Shrunk(const fs::path& root, std::vector<Step> steps) {
  for (std::size_t i = 0; i < steps.size();) {
    std::vector<Step> fewer = steps;
    fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
    if (FirstDifference(root, fewer)) {
      steps = fewer;
    } else {
      ++i;
    }
  }
  return steps;
}

int FromEnvironment(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value == nullptr ? otherwise : std::atoi(value);
}

}  // namespace

// The sequences are shared among kShards tests, which CTest runs side by side
// and reports as each ends.
constexpr int kShards = 4;

class AnyOrderTest : public testing::TestWithParam<int> {};

TEST_P(AnyOrderTest, RemovingAPackageLeavesTheHostAsIfItHadNeverBeenInstalled) {
  ScopedTempDir dir;
  const int sequences = FromEnvironment("FENRO_ANY_ORDER_SEQUENCES", 150);
  const int first_seed = FromEnvironment("FENRO_ANY_ORDER_SEED", 1);
  int removals = 0;
  int by_promises = 0;
  for (int seed = first_seed + GetParam(); seed < first_seed + sequences; seed += kShards) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const std::vector<Step> steps = RandomSequence(random);
    removals += static_cast<int>(std::count_if(steps.begin(), steps.end(), [](const Step& step) {
      return step.kind == StepKind::kUninstall;
    }));
    if (!FirstDifference(dir.path(), steps, &by_promises)) {
      continue;
    }
    const std::vector<Step> shortest = Shrunk(dir.path(), steps);
    ADD_FAILURE() << "seed " << seed << ", shrunk to\n"
                  << Describe(shortest) << *FirstDifference(dir.path(), shortest);
    return;
  }
  std::printf(
      "%d removals compared with the replay, %d without a single answer there held to "
      "the promises\n",
      removals - by_promises, by_promises);
}

INSTANTIATE_TEST_SUITE_P(Shards, AnyOrderTest, testing::Range(0, kShards));

// Histories users make that the random ones rarely reach, each to its end:
// users' lines above and below, reinstalls after others', records deleted by
// hand.
TEST(AnyOrderHistoriesTest, UsersLinesReinstallsAndRecordsDeletedByHand) {
  const int alpha = 0, beta = 1, gamma = 2,
            delta = 3;      // Alpha 5, Gamma 2, Delta 2 write GearDraw once
  const int gear_draw = 2;  // the edits' name: kEditedNames[2]
  const auto install = [](int package, int version) {
    return Step{StepKind::kInstall, package, version};
  };
  const auto uninstall = [](int package) { return Step{StepKind::kUninstall, package}; };
  const auto edit = [](StepKind kind, int number) {
    return Step{kind, 0, 0, number * 5 + gear_draw};
  };
  const auto by_hand = [](StepKind kind, int package) { return Step{kind, package}; };
  const std::vector<std::vector<Step>> histories = {
      // The user's line above, the package installed again over it, the lower line edited.
      {install(alpha, 5), edit(StepKind::kAddLineAbove, 1), install(alpha, 5),
       edit(StepKind::kSetLowestLine, 2), uninstall(alpha)},
      // Another package over the first one's line, the user's line above, the first again.
      {install(delta, 2), install(gamma, 2), edit(StepKind::kAddLineAbove, 1), install(delta, 2),
       uninstall(gamma), uninstall(delta)},
      {install(delta, 2), install(gamma, 2), edit(StepKind::kAddLineAbove, 1), install(delta, 2),
       uninstall(delta), uninstall(gamma)},
      // The upper of the package's two lines deleted and a line added below:
      // the registry of the first history, with no single answer.
      {install(alpha, 5), edit(StepKind::kAddLineAbove, 1), install(alpha, 5),
       edit(StepKind::kDeleteLine, 2), edit(StepKind::kAddLineBelow, 3), uninstall(alpha)},
      // A record deleted by hand: the lines of that package another's record
      // holds as earlier texts never come back once it is removed.
      {install(gamma, 0), by_hand(StepKind::kDeleteRecord, gamma), install(beta, 1),
       uninstall(gamma), uninstall(beta)},
      {install(gamma, 4), by_hand(StepKind::kDeleteRecord, gamma), install(delta, 0),
       install(gamma, 1), uninstall(delta), uninstall(gamma)},
      // A user's line below the package's, and the package installed again.
      {install(alpha, 5), edit(StepKind::kAddLineBelow, 1), install(alpha, 5), uninstall(alpha)},
  };
  ScopedTempDir dir;
  for (const std::vector<Step>& history : histories) {
    const std::optional<std::string> difference = FirstDifference(dir.path(), history);
    EXPECT_FALSE(difference) << Describe(history) << difference.value_or("");
  }
}

namespace {

// --- Runs killed at a call ----------------------------------------------------

// The calls a run may be killed at: every one that reads, changes or looks at
// a file, as strace names them; by default those that change one, where a
// kill leaves the host between two states (a kill at a call that only reads
// leaves it as a kill at the next change would).
const char kFileCalls[] =
    "openat,openat2,read,pread64,write,close,fsync,syncfs,ftruncate,renameat,renameat2,"
    "unlinkat,linkat,mkdirat,fchmod,fchown,flock,getdents64,newfstatat,copy_file_range";
const char kChangeCalls[] =
    "write,fsync,syncfs,ftruncate,renameat,renameat2,unlinkat,linkat,mkdirat";

std::string KillCalls() {
  const char* calls = std::getenv("FENRO_KILL_CALLS");
  return calls == nullptr ? kChangeCalls : std::string(calls) == "all" ? kFileCalls : calls;
}

bool HaveStrace() {
  return std::system("strace -V >/dev/null 2>&1") == 0;
}

// Runs the step's installer run on the host by the command `runner` (which
// names the program that runs it), its output to `output`, to its end; the
// status std::system gives.
int RunStepBy(const fs::path& host, const Step& step, const std::string& runner,
              const std::string& output) {
  if (step.kind == StepKind::kInstall) {
    WriteBytes(host / "temp/Fenro_Installation.tmp", DescriptionOf(step.package, step.version));
  }
  std::string command = "cd '" + host.string() + "' && ASAN_OPTIONS=detect_leaks=0 " + runner;
  for (const std::string& argument : ArgumentsOf(step)) {
    command += " " + argument;
  }
  return std::system((command + " </dev/null >'" + output + "' 2>&1").c_str());
}

// Runs the step's installer run on the host under strace with
// `strace_arguments`, to its end; whether it was killed.
bool RunUnderStrace(const fs::path& host, const Step& step, const std::string& strace_arguments) {
  const int status = RunStepBy(
      host, step, "strace -f -qq " + strace_arguments + " " + FENRO_INSTALLER_PATH, "/dev/null");
  // strace ends as the run did: by the signal, or with 128 and its number.
  return (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
         (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
}

// How many times the step's run, on a copy of the host, makes each call.
std::map<std::string, int> CallsOf(const fs::path& host, const Step& step) {
  const fs::path copy = host.string() + " counted";
  fs::remove_all(copy);
  fs::copy(host, copy, fs::copy_options::recursive);
  const fs::path trace = host.string() + " trace";
  RunUnderStrace(copy, step, "-o '" + trace.string() + "' -e trace=" + KillCalls());
  std::map<std::string, int> counted;
  std::istringstream lines(ReadBytes(trace));
  for (std::string line; std::getline(lines, line);) {
    // "<pid> <call>(...": strace -f names the process first.
    const std::size_t open = line.find('(');
    const std::size_t start = line.find_last_of(' ', open) + 1;
    if (open != std::string::npos && line.find("+++") == std::string::npos &&
        line.find("---") == std::string::npos) {
      ++counted[line.substr(start, open - start)];
    }
  }
  fs::remove_all(copy);
  return counted;
}

// A run of the sequence killed at a call: the step, the call, which of its
// kind; with `path`, of the calls on that file of the host, or on a name in
// the folder the call is made in (as a record's "Fenro_Installed.txt").
struct KillPoint {
  std::size_t step = 0;
  std::string call;
  int nth = 0;
  std::string path;
};

// The host without the run's own list, which a run after a kill makes of the
// toolbars as it finds them.
Tree FinalTree(const fs::path& host) {
  Tree tree = ReadTree(host);
  tree.erase("temp/Fenro_tbList.tmp");
  return tree;
}

// The steps of the sequence from `first` on, on the host as it is; the exit
// status of each run goes to `statuses` (0 for an edit).
Tree RunFrom(const fs::path& host, const std::vector<Step>& steps, std::size_t first,
             std::vector<int>* statuses = nullptr) {
  for (std::size_t i = first; i < steps.size(); ++i) {
    const std::optional<pid_t> run = Start(host, steps[i]);
    const int status = run ? WaitForInstaller(*run) : 0;
    if (statuses != nullptr) {
      statuses->push_back(status);
    }
  }
  return FinalTree(host);
}

// The sequence from the host as it was before `kill.step` (`before`): that
// step's run killed at the call, the same run again, then the rest (their
// exit statuses in `statuses`).
Tree RunKilled(const fs::path& root, const fs::path& before, const std::vector<Step>& steps,
               const KillPoint& kill, std::vector<int>* statuses = nullptr) {
  const fs::path host = root / "killed";
  fs::remove_all(host);
  fs::copy(before, host, fs::copy_options::recursive);
  const std::string nth = std::to_string(kill.nth);
  const std::string on_path =
      kill.path.empty() ? "" : " -P '" + (host / kill.path).string() + "' -P '" + kill.path + "'";
  EXPECT_TRUE(RunUnderStrace(host, steps[kill.step],
                             "-o /dev/null" + on_path + " -e trace=" + kill.call +
                                 " -e inject=" + kill.call + ":signal=SIGKILL:when=" + nth))
      << Describe(steps[kill.step]) << " was not killed at " << kill.call << " #" << nth << " "
      << kill.path;
  return RunFrom(host, steps, kill.step, statuses);
}

// The sequence run whole on a fresh host readied by `prepare`.
Tree RunWhole(const fs::path& host, const std::vector<Step>& steps) {
  return RunFrom(host, steps, 0);
}

// A sequence run whole: the host it leaves, and the exit status of each step.
struct WholeRun {
  Tree tree;
  std::vector<int> statuses;
};

// Runs `steps` whole on a fresh host, keeping the host as it was before each
// run in `root` ("before <i>"), where `note` is first called with it.
WholeRun RunWholeKeepingBefores(const fs::path& root, const std::vector<Step>& steps,
                                const std::function<void(const fs::path&, std::size_t)>& note) {
  const fs::path host = FreshHost(root, "whole");
  WholeRun whole;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind == StepKind::kInstall || steps[i].kind == StepKind::kUninstall) {
      const fs::path before = root / ("before " + std::to_string(i));
      fs::remove_all(before);
      fs::copy(host, before, fs::copy_options::recursive);
      note(host, i);
    }
    const std::optional<pid_t> run = Start(host, steps[i]);
    whole.statuses.push_back(run ? WaitForInstaller(*run) : 0);
  }
  whole.tree = FinalTree(host);
  return whole;
}

// Keeps `points` of `every`, picked at random; all of them when `points` is 0.
template <class Point>
void KeepASample(std::vector<Point>& every, int points, std::mt19937& random) {
  if (points > 0 && static_cast<std::size_t>(points) < every.size()) {
    std::shuffle(every.begin(), every.end(), random);
    every.resize(static_cast<std::size_t>(points));
  }
}

// Whether a sequence continued from step `from` after an interrupted run
// ended as `whole`: the same host, and every run the same exit status.
testing::AssertionResult EndsAsWhole(const Tree& tree, const std::vector<int>& statuses,
                                     const WholeRun& whole, std::size_t from) {
  testing::AssertionResult same = SameTree(tree, whole.tree);
  if (same && !std::equal(statuses.begin(), statuses.end(),
                          whole.statuses.begin() + static_cast<std::ptrdiff_t>(from))) {
    return testing::AssertionFailure() << "the same host, but another exit status";
  }
  return same;
}

}  // namespace

// Runs stopped where the files a run changes would disagree, had the run not
// written its plan ahead: each is killed there, run again, and the sequence
// goes on; the host ends as the sequence run whole leaves it.
TEST(AnyOrderKillTest, RunsKilledBetweenTheFilesTheyChangeEndAsIfNeverKilled) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace, which kills the run at a call, is not installed";
  }
  const Step alpha_gear = {StepKind::kInstall, 0, 5};     // Alpha, Grid, GearDraw
  const Step gamma_gear = {StepKind::kInstall, 2, 2};     // Gamma, GearDraw
  const Step alpha_sheets = {StepKind::kInstall, 0, 1};   // a new toolbar Fenro Sheets
  const Step beta_sheets = {StepKind::kInstall, 1, 0};    // a button on Fenro Sheets
  const Step alpha_two_new = {StepKind::kInstall, 0, 3};  // targets 2 and 6
  const auto remove = [](int package) { return Step{StepKind::kUninstall, package}; };
  struct Case {
    const char* what;
    std::function<void(const fs::path& host)> prepare;
    std::vector<Step> steps;
    KillPoint kill;
  };
  const Case cases[] = {
      {"Alpha over the host's GearDraw, Gamma over Alpha's, Alpha again: killed as the registry "
       "is renamed into place",
       {},
       {alpha_gear, gamma_gear, alpha_gear, remove(0), remove(2)},
       {2, "renameat", 1, "zrCommands"}},
      {"the same, killed as Gamma's record, which Alpha's install updates, is renamed into place",
       {},
       {alpha_gear, gamma_gear, alpha_gear, remove(0), remove(2)},
       {2, "renameat", 2, "Fenro_Installed.txt"}},
      {"Alpha's new toolbar holds Beta's button: Alpha's removal killed before Beta's record "
       "takes the toolbar over",
       {},
       {alpha_sheets, beta_sheets, remove(0), remove(1)},
       {2, "renameat", 1, "Fenro_Installed.txt"}},
      {"Alpha's lines without a record, two targets without a toolbar: killed as the second new "
       "toolbar is named",
       [](const fs::path& host) {
         fs::remove(host / "supp/Drawing.t");
         fs::remove(host / "supp/Print.T");
         WriteBytes(host / "zrCommands",
                    ReadBytes(host / "zrCommands") + "Alpha,$load Fenro\\Alpha\\Alpha.zrm\r\n");
       },
       {alpha_two_new, remove(0)},
       {0, "renameat2", 2, ""}},
  };
  ScopedTempDir dir;
  for (const Case& test : cases) {
    const fs::path whole = FreshHost(dir.path(), "whole");
    const fs::path before = FreshHost(dir.path(), "before");
    if (test.prepare) {
      test.prepare(whole);
      test.prepare(before);
    }
    const std::vector<Step> ahead(test.steps.begin(),
                                  test.steps.begin() + static_cast<std::ptrdiff_t>(test.kill.step));
    RunWhole(before, ahead);
    EXPECT_TRUE(
        SameTree(RunKilled(dir.path(), before, test.steps, test.kill), RunWhole(whole, test.steps)))
        << test.what;
  }
}

// Gamma's record, which Alpha's install must update, is damaged: the install
// stops before it changes anything. Once the record is mended, the same
// install and the removals end as the sequence that never stopped.
TEST(AnyOrderKillTest, InstallStoppedByAnotherPackagesDamagedRecordChangesNothing) {
  const Step alpha_gear = {StepKind::kInstall, 0, 5};
  const Step gamma_gear = {StepKind::kInstall, 2, 2};
  const Step remove_alpha = {StepKind::kUninstall, 0};
  const Step remove_gamma = {StepKind::kUninstall, 2};
  ScopedTempDir dir;
  const Tree whole = RunWhole(FreshHost(dir.path(), "whole"),
                              {alpha_gear, gamma_gear, alpha_gear, remove_alpha, remove_gamma});

  const fs::path host = FreshHost(dir.path(), "host");
  RunWhole(host, {alpha_gear, gamma_gear});
  const fs::path record = host / RecordOf("Gamma");
  const std::string mended = ReadBytes(record);
  WriteBytes(record, mended.substr(0, mended.size() - 5));  // its last line "end" gone
  WriteBytes(host / "temp/Fenro_Installation.tmp", DescriptionOf(0, 5));
  const Tree before = ReadTree(host);
  const InstallerRun stopped = RunInstaller(host, RLIM_INFINITY, {"/quiet"});
  EXPECT_EQ(stopped.status, 255);
  EXPECT_TRUE(SameTree(ReadTree(host), before));

  WriteBytes(record, mended);
  EXPECT_TRUE(SameTree(RunWhole(host, {alpha_gear, remove_alpha, remove_gamma}), whole));
}

// Each sequence is run whole, keeping the host as it was before each run;
// then, from there, with that run killed at one of its calls and run again,
// and the rest of the sequence after it. The host ends byte for byte as the
// whole sequence leaves it, and every run after the kill ends with the exit
// status it has in the whole sequence. Prints the points tried and the
// differences.
TEST(AnyOrderKillTest, ARunKilledAtAnyCallThenRunAgainEndsAsIfNeverKilled) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace, which kills the run at a call, is not installed";
  }
  ScopedTempDir dir;
  const int sequences = FromEnvironment("FENRO_KILL_SEQUENCES", 4);
  const int points = FromEnvironment("FENRO_KILL_POINTS", 15);
  const int first_seed = FromEnvironment("FENRO_ANY_ORDER_SEED", 1);
  int tried = 0;
  int differences = 0;
  for (int seed = first_seed; seed < first_seed + sequences; ++seed) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const std::vector<Step> steps = RandomSequence(random);
    // The whole sequence, and the host before each of its runs with the
    // calls that run makes.
    std::vector<KillPoint> every;
    const WholeRun whole = RunWholeKeepingBefores(
        dir.path(), steps, [&every, &steps](const fs::path& host, std::size_t i) {
          for (const auto& [call, count] : CallsOf(host, steps[i])) {
            for (int nth = 1; nth <= count; ++nth) {
              every.push_back({i, call, nth, ""});
            }
          }
        });
    KeepASample(every, points, random);
    for (const KillPoint& kill : every) {
      ++tried;
      const fs::path before = dir.path() / ("before " + std::to_string(kill.step));
      std::vector<int> statuses;
      const Tree tree = RunKilled(dir.path(), before, steps, kill, &statuses);
      const testing::AssertionResult same = EndsAsWhole(tree, statuses, whole, kill.step);
      if (!same) {
        ++differences;
        ADD_FAILURE() << "seed " << seed << ", step " << kill.step + 1 << " ("
                      << Describe(steps[kill.step]) << ") killed at " << kill.call << " #"
                      << kill.nth << ":\n"
                      << same.message() << "\nthe sequence:\n"
                      << Describe(steps);
      }
    }
  }
  std::printf("kill points tried: %d, differences: %d\n", tried, differences);
}

namespace {

// --- Runs cut off by a power loss ---------------------------------------------

// Runs the step's installer run on the host under the power cut tool with
// `tool_arguments` ("count", or the point and the choice); its exit status.
int RunWithPowerCut(const fs::path& host, const Step& step, const std::string& tool_arguments) {
  const int status = RunStepBy(host, step, std::string(FENRO_POWER_CUT_PATH) + " " + tool_arguments,
                               host.string() + ".out");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How many times the step's run, on a copy of the host, makes something
// durable, the end of the run counted.
int DurablePointsOf(const fs::path& host, const Step& step) {
  const fs::path copy = host.string() + " counted";
  fs::remove_all(copy);
  fs::copy(host, copy, fs::copy_options::recursive);
  RunWithPowerCut(copy, step, "count");
  const int points = std::atoi(ReadBytes(copy.string() + ".out").c_str());
  fs::remove_all(copy);
  return points;
}

// A run of the sequence cut off by a power loss: the step, the point where
// the power goes, and what the loss takes (power_cut_tool.cpp).
struct PowerCut {
  std::size_t step = 0;
  int point = 0;
  unsigned choice = 0;
};

// The sequence from the host as it was before `cut.step` (`before`): that
// step's run cut off, the same run again, then the rest (their exit statuses
// in `statuses`).
Tree RunCutOff(const fs::path& root, const fs::path& before, const std::vector<Step>& steps,
               const PowerCut& cut, std::vector<int>& statuses) {
  const fs::path host = root / "cut off";
  fs::remove_all(host);
  fs::copy(before, host, fs::copy_options::recursive);
  EXPECT_EQ(RunWithPowerCut(host, steps[cut.step],
                            std::to_string(cut.point) + " " + std::to_string(cut.choice)),
            3)
      << Describe(steps[cut.step]) << ": the power did not go at point " << cut.point;
  return RunFrom(host, steps, cut.step, &statuses);
}

// Runs `steps` whole on a fresh host, keeping the host as it was before each
// run in `root`; every point where one of those runs makes something durable
// goes into `every`, once for each choice below `choices`.
WholeRun RunWholeNotingPoints(const fs::path& root, const std::vector<Step>& steps,
                              unsigned choices, std::vector<PowerCut>& every) {
  return RunWholeKeepingBefores(root, steps, [&](const fs::path& host, std::size_t i) {
    const int points = DurablePointsOf(host, steps[i]);
    for (int point = 1; point <= points; ++point) {
      for (unsigned choice = 0; choice < choices; ++choice) {
        every.push_back({i, point, choice});
      }
    }
  });
}

// Cuts each run off at `cuts`, runs it again and the rest; the differences
// from `whole` (the host, or a run's exit status), each named.
int CutsThatDiffer(const fs::path& root, const std::vector<Step>& steps,
                   const std::vector<PowerCut>& cuts, const WholeRun& whole,
                   const std::string& what) {
  int differences = 0;
  for (const PowerCut& cut : cuts) {
    const fs::path before = root / ("before " + std::to_string(cut.step));
    std::vector<int> statuses;
    const Tree tree = RunCutOff(root, before, steps, cut, statuses);
    const testing::AssertionResult same = EndsAsWhole(tree, statuses, whole, cut.step);
    if (!same) {
      ++differences;
      ADD_FAILURE() << what << ", step " << cut.step + 1 << " (" << Describe(steps[cut.step])
                    << ") cut off at point " << cut.point << ", choice " << cut.choice << ":\n"
                    << same.message() << "\nthe sequence:\n"
                    << Describe(steps);
    }
  }
  return differences;
}

}  // namespace

// Three packages that share registry lines and a toolbar, installed, one
// installed again, and removed in another order: every run is cut off by a
// power loss at every point where it makes something durable, with none, all
// and parts of what was not yet durable lost; run again, and the rest run,
// the host ends as the history run whole leaves it.
TEST(AnyOrderPowerLossTest, InstallsAndRemovalsCutOffAtAnyDurablePointEndAsIfNeverCut) {
  const auto install = [](int package, int version) {
    return Step{StepKind::kInstall, package, version};
  };
  const auto remove = [](int package) { return Step{StepKind::kUninstall, package}; };
  const std::vector<Step> steps = {install(0, 5), install(1, 0), install(2, 2), install(0, 1),
                                   remove(1),     remove(0),     remove(2)};
  ScopedTempDir dir;
  std::vector<PowerCut> every;
  const WholeRun whole = RunWholeNotingPoints(dir.path(), steps, 4, every);
  EXPECT_EQ(CutsThatDiffer(dir.path(), steps, every, whole, "three packages"), 0);
}

// Generated histories, with users' edits between the runs: a sample of the
// points (FENRO_POWER_POINTS a sequence, default 12; 0: every point), each
// with FENRO_POWER_CHOICES choices (default 3), in FENRO_POWER_SEQUENCES
// sequences (default 2) from FENRO_ANY_ORDER_SEED. Prints the points tried
// and the differences.
TEST(AnyOrderPowerLossTest, ARunCutOffAtAnyDurablePointThenRunAgainEndsAsIfNeverCut) {
  ScopedTempDir dir;
  const int sequences = FromEnvironment("FENRO_POWER_SEQUENCES", 2);
  const int points = FromEnvironment("FENRO_POWER_POINTS", 12);
  const auto choices = static_cast<unsigned>(FromEnvironment("FENRO_POWER_CHOICES", 3));
  const int first_seed = FromEnvironment("FENRO_ANY_ORDER_SEED", 1);
  int tried = 0;
  int differences = 0;
  for (int seed = first_seed; seed < first_seed + sequences; ++seed) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const std::vector<Step> steps = RandomSequence(random);
    std::vector<PowerCut> every;
    const WholeRun whole = RunWholeNotingPoints(dir.path(), steps, choices, every);
    KeepASample(every, points, random);
    tried += static_cast<int>(every.size());
    differences += CutsThatDiffer(dir.path(), steps, every, whole, "seed " + std::to_string(seed));
  }
  std::printf("power cuts tried: %d, differences: %d\n", tried, differences);
}
