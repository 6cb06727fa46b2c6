// POSIX entry: main() hands WinMain its arguments as Windows does, as one
// command line, each word quoted so that it comes back as the same one word
// (see QuoteArgument). An exit status of -1 becomes 255.
//
// A file size limit and a closed output are failures the run sees and reports
// (a write that fails), not signals that end it half done.
#include <malloc.h>
#include <signal.h>

#include <string>

#include "platform/platform.h"

namespace {

// A word as Windows writes it into a command line: as it is when it holds no
// blank, tab or double quote; else between double quotes, a double quote in it
// and the backslashes before one escaped by a backslash each.
std::string QuoteArgument(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
    return word;
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Memory the run frees stays with it for its next use, blocks of a few
  // megabytes too: a run is short, and memory touched for the first time is
  // what costs.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    command_line.append(i > 1 ? " " : "").append(QuoteArgument(argv[i]));
  }
  return WinMain(nullptr, nullptr, command_line.data(), 0);
}
