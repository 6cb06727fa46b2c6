// The line layer on any bytes, with both delimiters. Property: the texts the
// reading loop delivers, joined by their delimiter, give back the input with
// every CR LF turned into one line end; and the loop always ends.
#include <sstream>

#include "fuzz_support.h"
#include "state/text_lines.h"
#include "test_support.h"

namespace {

// Reads `bytes` to the end and joins what was read with `delimiter`.
std::string ReadAndJoin(const std::string& bytes, char delimiter) {
  std::istringstream stream(bytes);
  std::string joined;
  std::string text;
  std::size_t reads = 0;
  while (LinesRemain(stream)) {
    if (delimiter == '\n') {
      ReadLine(stream, text);
    } else {
      ReadUntil(stream, text, delimiter);
    }
    joined += (reads++ == 0 ? "" : std::string(1, delimiter)) + text;
    FUZZ_CHECK(reads <= bytes.size() + 1);
  }
  return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string expected = WithLineEnds(bytes);
  FUZZ_CHECK(ReadAndJoin(bytes, '\n') == expected);
  FUZZ_CHECK(ReadAndJoin(bytes, ',') == expected);
  return 0;
}
