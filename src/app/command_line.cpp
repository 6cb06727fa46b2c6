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

enum class SwitchId { kQuiet, kLog, kReport, kUninstall, kStatus, kWhatif, kHelp };

// What follows a switch's name.
enum class Takes {
  kNothing,  // the name alone (or its short form)
  kFile,     // "=<file>" or ":<file>"
  kPackage,  // "=<package>", ":<package>", the next word, or nothing
};

struct SwitchEntry {
  SwitchId id;
  std::string_view name;   // in lower case
  std::string_view alias;  // a second name, or none
  Takes takes;
  std::string_view does;  // its line of /help, after its spellings
};

// The switches the installer knows: the one list that reads the command line
// and writes /help.
constexpr SwitchEntry kSwitches[] = {
    {SwitchId::kQuiet, "quiet", "q", Takes::kNothing, "no message box; nothing waits for the user"},
    {SwitchId::kLog, "log", "", Takes::kFile, "every message is appended to <file>"},
    {SwitchId::kReport, "report", "", Takes::kFile,
     "what the run did or would do is written to <file> as JSON"},
    {SwitchId::kUninstall, "uninstall", "", Takes::kPackage, "removes the package"},
    {SwitchId::kStatus, "status", "", Takes::kPackage, "0 installed, 1 not, 2 partly"},
    {SwitchId::kWhatif, "whatif", "", Takes::kNothing,
     "nothing is changed; what the install or removal would change is reported"},
    {SwitchId::kHelp, "?", "help", Takes::kNothing, "this text; nothing else is done"},
};

// "/" and `word`. (Appended, not added with +: GCC 12 warns falsely about the
// copy + makes in a release build.)
std::string Slashed(std::string_view word) {
  std::string spelling = "/";
  spelling.append(word);
  return spelling;
}

std::vector<std::string> SpellingsOf(const SwitchEntry& entry) {
  const std::string name = Slashed(entry.name);
  switch (entry.takes) {
    case Takes::kNothing:
      return entry.alias.empty() ? std::vector<std::string>{name}
                                 : std::vector<std::string>{name, Slashed(entry.alias)};
    case Takes::kFile:
      return {name + "=<file>", name + ":<file>"};
    case Takes::kPackage:
      break;
  }
  return {name + "=<package>", name + ":<package>", name + " <package>", name};
}

// The switch that `lower`, a switch's name in lower case with what follows it,
// names; null for none.
const SwitchEntry* SwitchNamed(std::string_view lower) {
  for (const SwitchEntry& entry : kSwitches) {
    const bool named = lower == entry.name || (!entry.alias.empty() && lower == entry.alias);
    const bool with_value = lower.size() > entry.name.size() + 1 && lower.starts_with(entry.name) &&
                            (lower[entry.name.size()] == '=' || lower[entry.name.size()] == ':');
    switch (entry.takes) {
      case Takes::kNothing:
        if (named) {
          return &entry;
        }
        break;
      case Takes::kFile:
        if (with_value) {
          return &entry;
        }
        break;
      case Takes::kPackage:
        if (TakesPackage(lower, entry.name)) {
          return &entry;
        }
        break;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> SwitchSpellings() {
  std::vector<std::string> all;
  for (const SwitchEntry& entry : kSwitches) {
    const std::vector<std::string> spellings = SpellingsOf(entry);
    all.insert(all.end(), spellings.begin(), spellings.end());
  }
  return all;
}

std::string HelpText() {
  std::string text =
      "FenroInstaller [/quiet] [/log=<file>] [/report=<file>] [/whatif] [/uninstall[=<package>] | "
      "/status[=<package>]]\n"
      "Run in the host folder, it installs the package its installation description names.";
  for (const SwitchEntry& entry : kSwitches) {
    std::string spellings;
    for (const std::string& spelling : SpellingsOf(entry)) {
      spellings.append(spellings.empty() ? "" : ", ").append(spelling);
    }
    text.append("\n").append(spellings).append(": ").append(entry.does).append(".");
  }
  return text.append(
      "\nWithout a package, /uninstall and /status take the one the installation description "
      "names.\nA switch may begin with /, - or --. Exit status: 0 when all was done, 1618 when "
      "another run held the folder (try again), -1 otherwise.");
}

RunOptions ParseCommandLine(std::string_view command_line) {
  RunOptions options;
  const std::vector<std::string> words = SplitWords(command_line);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view name = SwitchName(words[i]);
    const std::string lower = LowerAscii(name);
    if (name.empty()) {
      continue;  // no switch: ignored, as every word the installer does not know
    }
    const SwitchEntry* entry = SwitchNamed(lower);
    if (entry == nullptr) {
      options.ignored.push_back(words[i]);
      continue;
    }
    switch (entry->id) {
      case SwitchId::kQuiet:
        options.quiet = true;
        break;
      case SwitchId::kLog:
        options.log_path = std::string(name.substr(entry->name.size() + 1));
        break;
      case SwitchId::kReport:
        options.report_path = std::string(name.substr(entry->name.size() + 1));
        break;
      case SwitchId::kUninstall:
        options.uninstall = true;
        options.uninstall_package = PackageOf(name, entry->name, words, i);
        break;
      case SwitchId::kStatus:
        options.status = true;
        options.status_package = PackageOf(name, entry->name, words, i);
        break;
      case SwitchId::kWhatif:
        options.whatif = true;
        break;
      case SwitchId::kHelp:
        options.help = true;
        break;
    }
  }
  return options;
}
