// Comparisons of whole files and host folders whose failure messages stay a
// few lines long, however many megabytes are compared.
#ifndef FENRO_TESTS_SAME_BYTES_H_
#define FENRO_TESTS_SAME_BYTES_H_

#include <gtest/gtest.h>

#include <map>
#include <string>

// Whether `actual` holds exactly the bytes `expected`; a failure says the two
// sizes and where they first differ, with a few bytes of each from there.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

// Whether two trees of ReadTree (test_support.h) hold the same paths with the
// same bytes; a failure names the first path that differs, as SameBytes does.
testing::AssertionResult SameTree(const std::map<std::string, std::string>& actual,
                                  const std::map<std::string, std::string>& expected);

#endif  // FENRO_TESTS_SAME_BYTES_H_
