// Editing a host file in a test as a user would.
#ifndef FENRO_TESTS_FILE_EDIT_H_
#define FENRO_TESTS_FILE_EDIT_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

// Replaces the first `from` in the file with `to`; a failure when there is none.
inline void ReplaceIn(const std::filesystem::path& file, const std::string& from,
                      const std::string& to) {
  std::string bytes = ReadBytes(file);
  const std::size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  WriteBytes(file, bytes.replace(at, from.size(), to));
}

// Replaces the package's items (the package first) in the installation
// description of the host folder `host`.
inline void SetItems(const std::filesystem::path& host, const std::string& items) {
  const std::filesystem::path description = host / "temp/Fenro_Installation.tmp";
  std::string bytes = ReadBytes(description);
  const std::size_t at = bytes.find("[items]\r\n");
  ASSERT_NE(at, std::string::npos);
  bytes.erase(at + 9);
  WriteBytes(description, bytes + items);
}

#endif  // FENRO_TESTS_FILE_EDIT_H_
