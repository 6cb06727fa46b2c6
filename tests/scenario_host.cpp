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

// The host before the run, without the read-only list applied.
void BuildBefore(const fs::path& scenario, const fs::path& host) {
  fs::copy(scenario.parent_path() / "base", host, fs::copy_options::recursive);
  RemoveListed(scenario / "remove", host);
  Overlay(scenario / "before", host);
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

std::map<std::string, std::string> ExpectedHostAfter(const fs::path& scenario) {
  ScopedTempDir dir;
  const fs::path host = dir.path() / "host";
  BuildBefore(scenario, host);
  RemoveListed(scenario / "gone", host);
  Overlay(scenario / "after", host);
  return ReadTree(host);
}
