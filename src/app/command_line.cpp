#include "app/command_line.h"

#include <vector>

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

// The words of a command line, split as Windows splits one: blanks and tabs
// outside double quotes separate them; a double quote starts or ends a quoted
// part and is dropped, unless an odd number of backslashes stands before it,
// which makes it a double quote of the word; backslashes before a double quote
// count half, others as they are.
std::vector<std::string> SplitWords(std::string_view command_line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  std::size_t backslashes = 0;
  for (const char c : command_line) {
    if (c == '\\') {
      ++backslashes;
      in_word = true;
      continue;
    }
    if (c == '"') {
      word.append(backslashes / 2, '\\');
      if (backslashes % 2 == 1) {
        word += '"';
      } else {
        quoted = !quoted;
      }
      in_word = true;
    } else {
      word.append(backslashes, '\\');
      if ((c == ' ' || c == '\t') && !quoted) {
        if (in_word) {
          words.push_back(word);
          word.clear();
        }
        in_word = false;
      } else {
        word += c;
        in_word = true;
      }
    }
    backslashes = 0;
  }
  word.append(backslashes, '\\');
  if (in_word) {
    words.push_back(word);
  }
  return words;
}

}  // namespace

RunOptions ParseCommandLine(std::string_view command_line) {
  RunOptions options;
  for (const std::string& word : SplitWords(command_line)) {
    const std::string lower = Lower(word);
    if (lower == "/quiet" || lower == "/q") {
      options.quiet = true;
    } else if ((lower.starts_with("/log=") || lower.starts_with("/log:")) && word.size() > 5) {
      options.log_path = word.substr(5);
    } else if (lower == "/uninstall") {
      options.uninstall = true;
    } else if (lower.starts_with("/uninstall=") || lower.starts_with("/uninstall:")) {
      options.uninstall = true;
      options.uninstall_package = word.substr(11);
    }
  }
  return options;
}
