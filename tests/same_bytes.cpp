/*
 * Compares whole byte strings, and path-to-bytes maps in the form of ReadTree, for gtest
 * assertions, keeping failure text short. SameTree checks each expected path through SameBytes,
 * then looks for extra paths; Excerpt trims what a message shows.
 */
#include "same_bytes.h"

#include <algorithm>

namespace {

// Up to 40 bytes of `bytes` from `at`, printable.
std::string Excerpt(const std::string& bytes, std::size_t at) {
  // Clamping keeps substr in range when one string is a prefix of the other: actual "abc" against
  // expected "abcd" differs at 3, giving "" and "d".
  return testing::PrintToString(bytes.substr(std::min(at, bytes.size()), 40));
}

}  // namespace

testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) {
    return testing::AssertionSuccess();
  }
  const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const auto at = static_cast<std::size_t>(differ.first - actual.begin());
  return testing::AssertionFailure()
         << actual.size() << " bytes, expected " << expected.size() << "; first difference at "
         << at << ": " << Excerpt(actual, at) << ", expected " << Excerpt(expected, at);
}

testing::AssertionResult SameTree(const std::map<std::string, std::string>& actual,
                                  const std::map<std::string, std::string>& expected) {
  // A missing or differing expected path is reported before any unexpected one, and only the first
  // failure is returned.
  for (const auto& [path, bytes] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      return testing::AssertionFailure() << path << " is missing";
    }
    if (const testing::AssertionResult same = SameBytes(found->second, bytes); !same) {
      return testing::AssertionFailure() << path << ": " << same.message();
    }
  }
  for (const auto& entry : actual) {
    if (!expected.contains(entry.first)) {
      return testing::AssertionFailure() << entry.first << " is not expected";
    }
  }
  return testing::AssertionSuccess();
}
