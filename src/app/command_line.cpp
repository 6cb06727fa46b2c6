#include "app/command_line.h"

#include <vector>

#include "platform/windows_names.h"

namespace {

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

// The name of the switch `word` without its mark ("/", "-" or "--"); empty
// for a word that is no switch.
std::string_view SwitchName(std::string_view word) {
  for (const std::string_view mark : {"--", "-", "/"}) {
    if (word.starts_with(mark)) {
      return word.substr(mark.size());  // empty for a mark alone
    }
  }
  return {};
}

// Whether `lower`, a switch name in lower case, is the switch `name` alone or
// with a package after "=" or ":".
bool TakesPackage(std::string_view lower, std::string_view name) {
  return lower == name || (lower.starts_with(name) && lower.size() > name.size() &&
                           (lower[name.size()] == '=' || lower[name.size()] == ':'));
}

// The package of the switch `name` given as `given` (its name as typed):
// after "=" or ":", or else the next word when it is no switch, as other
// installers take it (`at` then moves on to it); empty when there is none.
std::string PackageOf(std::string_view given, std::string_view name,
                      const std::vector<std::string>& words, std::size_t& at) {
  if (given.size() > name.size()) {
    return std::string(given.substr(name.size() + 1));
  }
  if (at + 1 < words.size() && SwitchName(words[at + 1]).empty()) {
    return words[++at];
  }
  return "";
}

}  // namespace

RunOptions ParseCommandLine(std::string_view command_line) {
  RunOptions options;
  const std::vector<std::string> words = SplitWords(command_line);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view name = SwitchName(words[i]);
    const std::string lower = LowerAscii(name);
    if (name.empty()) {
      continue;  // no switch: ignored, as every word the installer does not know
    }
    if (lower == "quiet" || lower == "q") {
      options.quiet = true;
    } else if ((lower.starts_with("log=") || lower.starts_with("log:")) && name.size() > 4) {
      options.log_path = std::string(name.substr(4));
    } else if (TakesPackage(lower, "uninstall")) {
      options.uninstall = true;
      options.uninstall_package = PackageOf(name, "uninstall", words, i);
    } else if (TakesPackage(lower, "status")) {
      options.status = true;
      options.status_package = PackageOf(name, "status", words, i);
    } else if (lower == "whatif") {
      options.whatif = true;
    } else if (lower == "?" || lower == "help") {
      options.help = true;
    } else {
      options.ignored.push_back(words[i]);
    }
  }
  return options;
}
