#include "preview_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "installer_process.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The files and folders a preview's lines say the run would change, by path
// as ReadTree gives it (a folder's with '/' after it): "added", "changed" or
// "removed". A file made and changed again is added; one made and removed
// again is no change.
std::map<std::string, std::string> PreviewedFiles(const std::string& report) {
  std::map<std::string, std::string> files;
  std::istringstream lines(report);
  std::string line;
  const auto path_after = [&line](std::size_t prefix) {
    std::string path = line.substr(prefix);
    path.erase(std::min(path.find(", which "), path.size()));  // through a link: its target
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  };
  while (std::getline(lines, line)) {
    if (line.starts_with("create ")) {
      files[path_after(7)] = "added";
    } else if (line.starts_with("replace ") || line.starts_with("append to ") ||
               line.starts_with("cut the end of ")) {
      const std::string path = path_after(line.starts_with("replace ")     ? 8
                                          : line.starts_with("append to ") ? 10
                                                                           : 15);
      files.emplace(path, "changed");
    } else if (line.starts_with("make folder ")) {
      files[path_after(12) + "/"] = "added";
    } else if (line.starts_with("remove folder ")) {
      const std::string path = path_after(14) + "/";
      if (files[path] == "added") {
        files.erase(path);
      } else {
        files[path] = "removed";
      }
    } else if (line.starts_with("remove ")) {
      const std::string path = path_after(7);
      if (files[path] == "added") {
        files.erase(path);
      } else {
        files[path] = "removed";
      }
    }
  }
  return files;
}

// Every folder of a tree, with '/' after it: those that hold files, and the
// empty ones.
std::set<std::string> FoldersOf(const Tree& tree) {
  std::set<std::string> folders;
  for (const auto& [path, bytes] : tree) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      folders.insert(path.substr(0, slash + 1));
    }
    if (bytes == "<folder>") {
      folders.insert(path + "/");
    }
  }
  return folders;
}

// The files and folders a run changed, by comparing the host before and
// after it.
std::map<std::string, std::string> ChangedFiles(const Tree& before, const Tree& after) {
  std::map<std::string, std::string> files;
  const std::set<std::string> folders_before = FoldersOf(before);
  const std::set<std::string> folders_after = FoldersOf(after);
  for (const std::string& folder : folders_after) {
    if (!folders_before.contains(folder)) {
      files[folder] = "added";
    }
  }
  for (const std::string& folder : folders_before) {
    if (!folders_after.contains(folder)) {
      files[folder] = "removed";
    }
  }
  for (const auto& [path, bytes] : after) {
    const auto old = before.find(path);
    if (bytes == "<folder>" || (old != before.end() && old->second == "<folder>")) {
      continue;  // folders are not files
    }
    if (old == before.end()) {
      files[path] = "added";
    } else if (old->second != bytes) {
      files[path] = "changed";
    }
  }
  for (const auto& [path, bytes] : before) {
    if (bytes != "<folder>" && after.count(path) == 0) {
      files[path] = "removed";
    }
  }
  // Scratch files a stopped run left are removed by the way, and not listed.
  std::erase_if(files, [](const auto& file) { return file.first.ends_with(".fenro-scratch"); });
  return files;
}

// The "Files:" line a preview leads with, worked out from the lines it lists
// after it: a made or removed folder is no file.
std::string FilesLineOf(const std::string& report) {
  std::map<std::string, int> count;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    for (const char* kind : {"create ", "append to ", "cut the end of ", "replace ", "remove "}) {
      if (line.starts_with(kind) && !line.starts_with("remove folder ")) {
        ++count[kind];
      }
    }
  }
  return "Files: " + std::to_string(count["create "]) + " created, " +
         std::to_string(count["append to "]) + " appended to, " +
         std::to_string(count["cut the end of "]) + " cut, " + std::to_string(count["replace "]) +
         " replaced, " + std::to_string(count["remove "]) + " removed.\n";
}

}  // namespace

void ExpectPreviewOfTheRun(const fs::path& host, const std::vector<std::string>& arguments,
                           const std::string& label) {
  const fs::path outside = host.parent_path() / "outside";
  const auto outside_now = [&outside] { return fs::exists(outside) ? ReadTree(outside) : Tree(); };
  const Tree before = ReadTree(host);
  const Tree outside_before = outside_now();
  std::vector<std::string> previewing = arguments;
  previewing.push_back("/whatif");

  const InstallerRun preview = RunInstaller(host, RLIM_INFINITY, previewing);

  EXPECT_EQ(ReadTree(host), before) << label << ": the preview changed the host";
  EXPECT_EQ(outside_now(), outside_before) << label;
  if (preview.output.find("\nFiles: ") != std::string::npos) {
    EXPECT_NE(preview.output.find("\n" + FilesLineOf(preview.output)), std::string::npos)
        << label << "\n"
        << preview.output;
  }
  const InstallerRun run = RunInstaller(host, RLIM_INFINITY, arguments);
  EXPECT_EQ(preview.status, run.status) << label << "\n" << preview.output;
  EXPECT_EQ(PreviewedFiles(preview.output), ChangedFiles(before, ReadTree(host))) << label << "\n"
                                                                                  << preview.output;
}

namespace {

// Whether a line of a preview's report changes, or fails to change, the
// registry or a file in supp.
bool ChangesThePackagesPart(const std::string& line) {
  std::string path;
  for (const char* verb : {"create ", "replace ", "append to ", "cut the end of ", "remove ",
                           "fails: Error ", "stops: Error "}) {
    if (line.starts_with(verb) && !line.starts_with("remove folder ")) {
      path = line.substr(std::string(verb).size());
    }
  }
  if (path.starts_with("writing File ") || path.starts_with("reading File ")) {
    path.erase(0, 13);
  }
  if (const std::size_t link = path.find(", which "); link != std::string::npos) {
    path = path.substr(link + 8, path.rfind(" leads to") - link - 8);
  }
  return path == "zrCommands" || path.starts_with("supp\\");
}

// Whether a preview's report lists a change of any file or folder, or a
// failure to make one (a stop before the package's files, at the lock or an
// input, is none).
bool ListsAChange(const std::string& report) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("stops: ")) {
      if (ChangesThePackagesPart(line)) {
        return true;
      }
      continue;
    }
    for (const char* verb : {"create ", "replace ", "append to ", "cut the end of ", "remove ",
                             "make folder ", "fails: ", "finish the changes "}) {
      if (line.starts_with(verb)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> StatusDisagreesWithThePreview(const fs::path& host) {
  if (!fs::is_regular_file(host / "temp/Fenro_Installation.tmp")) {
    return std::nullopt;  // without the description, the record decides
  }
  const Tree before = ReadTree(host);
  const InstallerRun status = RunInstaller(host, RLIM_INFINITY, {"/quiet", "/status"});
  const InstallerRun preview = RunInstaller(host, RLIM_INFINITY, {"/quiet", "/whatif"});
  const InstallerRun removal =
      RunInstaller(host, RLIM_INFINITY, {"/quiet", "/whatif", "/uninstall"});
  if (ReadTree(host) != before) {
    return "the status or a preview changed the host";
  }
  if (status.status >= 0 && status.status <= 2 &&
      (status.status == 1) == ListsAChange(removal.output)) {
    return "status " + std::to_string(status.status) + ":\n" + status.output +
           "preview of the removal:\n" + removal.output;
  }
  std::istringstream lines(preview.output);
  bool changes = false;
  bool stopped_before = false;  // by the description, the prompts, the lock: it cannot tell
  for (std::string line; std::getline(lines, line);) {
    changes = changes || ChangesThePackagesPart(line);
    stopped_before =
        stopped_before || (line.starts_with("stops: ") && !ChangesThePackagesPart(line));
  }
  if (status.status < 0 || status.status > 2 || stopped_before || (status.status == 0) != changes) {
    return std::nullopt;
  }
  return "status " + std::to_string(status.status) + ":\n" + status.output + "preview:\n" +
         preview.output;
}

void ExpectStatusAgreesWithThePreview(const fs::path& host, const std::string& label) {
  const std::optional<std::string> disagreement = StatusDisagreesWithThePreview(host);
  EXPECT_FALSE(disagreement) << label << "\n" << disagreement.value_or("");
}
