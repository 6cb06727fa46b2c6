// POSIX entry: main() hands WinMain its arguments as Windows does, as one
// command line: the words joined by blanks, a word that holds a blank or a tab
// (or none at all) between double quotes. An exit status of -1 becomes 255.
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool quoted = word.empty() || word.find_first_of(" \t") != std::string::npos;
    command_line += (i > 1 ? " " : "") + (quoted ? "\"" + word + "\"" : word);
  }
  return WinMain(nullptr, nullptr, command_line.data(), 0);
}
