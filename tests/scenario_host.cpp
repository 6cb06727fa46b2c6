#include "scenario_host.h"

#include <fstream>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Puts every entry of `from` in place at the same path below `onto`: a file
// replaces whatever is there, a folder replaces a file and is merged with a
// folder.
void Overlay(const fs::path& from, const fs::path& onto) {
  if (!fs::exists(from)) {
    return;
  }
  for (const auto& entry : fs::directory_iterator(from)) {
    const fs::path target = onto / entry.path().filename();
    if (entry.is_directory()) {
      if (fs::exists(target) && !fs::is_directory(target)) {
        fs::remove(target);
      }
      fs::create_directories(target);
      Overlay(entry.path(), target);
    } else {
      fs::remove_all(target);
      fs::copy_file(entry.path(), target);
    }
  }
}

void RemoveListed(const fs::path& list, const fs::path& host) {
  for (const std::string& path : ListLines(list)) {
    fs::remove_all(host / path);
  }
}

// The "PATH -> TARGET" lines of a list file.
std::vector<std::pair<std::string, std::string>> LinkLines(const fs::path& list) {
  std::vector<std::pair<std::string, std::string>> links;
  for (const std::string& line : ListLines(list)) {
    const auto arrow = line.find(" -> ");
    links.emplace_back(line.substr(0, arrow), line.substr(arrow + 4));
  }
  return links;
}

// The host before the run, and the folder outside beside it, without the
// read-only list applied.
void BuildBefore(const fs::path& scenario, const fs::path& host) {
  fs::create_directories(host.parent_path());
  fs::copy(FENRO_BASE_HOST, host, fs::copy_options::recursive);
  RemoveListed(scenario / "remove", host);
  Overlay(scenario / "before", host);
  if (fs::exists(scenario / "outside")) {
    fs::create_directories(host.parent_path() / "outside");
    Overlay(scenario / "outside", host.parent_path() / "outside");
  }
  for (const auto& [path, target] : LinkLines(scenario / "links")) {
    fs::remove_all(host / path);
    fs::create_symlink(target, host / path);
  }
  for (const auto& [path, target] : LinkLines(scenario / "hard-links")) {
    fs::remove_all(host / path);
    fs::create_hard_link(host / target, host / path);
  }
}

// Applies to `host` what the run does by the expectations in `folder`: first
// those of the scenario its file "like" names, then its own gone and after/.
void ApplyExpectations(const fs::path& scenarios, const fs::path& folder, const fs::path& host) {
  for (const std::string& like : ListLines(folder / "like")) {
    ApplyExpectations(scenarios, scenarios / like, host);
  }
  RemoveListed(folder / "gone", host);
  Overlay(folder / "after", host);
}

// A scenario's folder without a trailing separator.
fs::path Named(const fs::path& scenario) {
  return scenario.has_filename() ? scenario : scenario.parent_path();
}

}  // namespace

std::vector<std::string> ListLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

void PrepareScenarioHost(const fs::path& scenario, const fs::path& host) {
  BuildBefore(scenario, host);
  for (const std::string& path : ListLines(scenario / "read-only")) {
    SetReadOnly(host / path, true);
  }
}

fs::path ExpectationsOf(const fs::path& scenario, ScenarioProgram program) {
  const fs::path windows = scenario / "windows";
  return program == ScenarioProgram::kWindows && fs::exists(windows) ? windows : scenario;
}

std::string ExpectedOutput(const fs::path& scenario, ScenarioProgram program,
                           const std::string& name) {
  const fs::path scenarios = Named(scenario).parent_path();
  fs::path folder = ExpectationsOf(scenario, program);
  while (!fs::exists(folder / name)) {
    const std::vector<std::string> like = ListLines(folder / "like");
    if (like.empty()) {
      return "";
    }
    folder = scenarios / like.front();
  }
  return ReadBytes(folder / name);
}

std::map<std::string, std::string> ExpectedHostAfter(const fs::path& scenario,
                                                     ScenarioProgram program) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  BuildBefore(scenario, host);
  ApplyExpectations(Named(scenario).parent_path(), ExpectationsOf(scenario, program), host);
  return ReadTree(host);
}
