// Shared by the fuzz targets: inputs are split into fields at the byte 0x1E,
// so a seed is real files joined by that byte; each target runs in a scratch
// folder of its own, with messages silenced.
#ifndef FENRO_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define FENRO_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The fields of a fuzz input; always at least `count` of them (missing ones are
// empty), the last one holding everything after the (count - 1)-th separator.
inline std::vector<std::string> SplitFields(const std::uint8_t* data, std::size_t size,
                                            std::size_t count) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  while (fields.size() + 1 < count) {
    const auto end = input.find('\x1e', start);
    if (end == std::string::npos) {
      break;
    }
    fields.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  fields.push_back(input.substr(start));
  fields.resize(count);
  return fields;
}

// `bytes` as the line layer reads them: every LF with the run of CRs before it
// one line end ('\n').
inline std::string WithLineEnds(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == '\n') {
      while (!text.empty() && text.back() == '\r') {
        text.pop_back();
      }
    }
    text += c;
  }
  return text;
}

// Makes a fresh scratch folder under the temporary folder ($TMPDIR) the
// current directory, and sends standard
// output to /dev/null and standard input from it, so messages neither print
// nor wait.
inline void EnterScratchFolder() {
  std::string folder = (std::filesystem::temp_directory_path() / "fenro-fuzz-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0 ||
      std::freopen("/dev/null", "w", stdout) == nullptr ||
      std::freopen("/dev/null", "r", stdin) == nullptr) {
    std::abort();
  }
}

// Removes everything in the current folder.
inline void ClearFolder() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::filesystem::remove_all(entry.path());
  }
}

// Stops the fuzzer with a finding when a property does not hold.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)

#endif  // FENRO_TESTS_FUZZ_FUZZ_SUPPORT_H_
