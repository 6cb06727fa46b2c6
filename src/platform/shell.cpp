// RunShellCommand: a small built-in command interpreter, the same on every
// platform, with no shell and no child process, for the two command forms the
// installer runs:
//
//   dir <folder>\<pattern> /b > <file>   bare listing of matching names (a name
//                                        the platform cannot give is listed
//                                        with '?' in place of what it lacks)
//   del <name> /q/f                      quiet, forced removal of a file,
//                                        whatever its attributes
//
// Commands are parsed into words, so spacing and the spelling of switches may
// vary as they may for the Windows interpreter. Names are matched as Windows
// does: '*' and '?' wildcards, ASCII letter case ignored. Anything else is
// refused with exit code 1 and one line on standard error, changing nothing.
//
// Carrying the commands out here, rather than through the platform's own
// interpreter, makes their outcome known: a listing reports whether the whole
// list was written, and neither the user's interpreter settings nor a console
// window come into play.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace {

struct Command {
  std::string verb;                    // lower-cased
  std::vector<std::string> operands;   // words that are neither switches nor redirection
  std::vector<std::string> switches;   // lower-cased, one per '/': "/q/F" gives "q", "f"
  std::vector<std::string> redirects;  // the file after each '>'
  bool malformed = false;              // '>' without a file, or ">>"
};

// Splits at blanks and tabs; '>' is a word of its own even when written
// against its neighbours.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  const auto finish_word = [&] {
    if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  };
  for (const char c : line) {
    if (c == ' ' || c == '\t') {
      finish_word();
    } else if (c == '>') {
      finish_word();
      words.emplace_back(">");
    } else {
      word += c;
    }
  }
  finish_word();
  return words;
}

Command Parse(const std::string& line) {
  Command command;
  const std::vector<std::string> words = SplitWords(line);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (i == 0) {
      command.verb = LowerAscii(word);
    } else if (word == ">") {
      const bool has_file = i + 1 < words.size() && words[i + 1] != ">";
      command.malformed = command.malformed || !has_file;
      if (has_file) {
        command.redirects.push_back(words[++i]);
      }
    } else if (word[0] == '/') {
      std::size_t start = 1;
      for (auto slash = word.find('/', start);; slash = word.find('/', start)) {
        command.switches.push_back(LowerAscii(word.substr(start, slash - start)));
        if (slash == std::string::npos) {
          break;
        }
        start = slash + 1;
      }
    } else {
      command.operands.push_back(word);
    }
  }
  return command;
}

bool OnlySwitches(const Command& command, const std::vector<std::string>& allowed) {
  return std::all_of(command.switches.begin(), command.switches.end(), [&](const std::string& s) {
    return std::find(allowed.begin(), allowed.end(), s) != allowed.end();
  });
}

bool HasSwitch(const Command& command, const std::string& name) {
  return std::find(command.switches.begin(), command.switches.end(), name) !=
         command.switches.end();
}

// Says why the command did not do all its work: in `why` for a caller that
// reports it, else on standard error. Returns the exit code of that.
int Refuse(const std::string& line, const std::string& reason, std::string* why) {
  if (why == nullptr) {
    std::fprintf(stderr, "RunShellCommand(%s): %s\n", line.c_str(), reason.c_str());
  }
  FailBecause(why, reason);
  return 1;
}

// Windows name matching: '*' any run of characters, '?' one character, ASCII
// letter case ignored.
bool NameMatches(const std::string& name, const std::string& pattern) {
  const std::string text = UpperAscii(name);
  const std::string wild = UpperAscii(pattern);
  std::size_t t = 0;
  std::size_t w = 0;
  std::size_t star = std::string::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (w < wild.size() && (wild[w] == '?' || wild[w] == text[t])) {
      ++t;
      ++w;
    } else if (w < wild.size() && wild[w] == '*') {
      star = w++;
      resume = t;
    } else if (star != std::string::npos) {
      w = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (w < wild.size() && wild[w] == '*') {
    ++w;
  }
  return w == wild.size();
}

struct FolderPattern {
  std::string folder;   // the installer's form, '\\' between folders
  std::string pattern;  // the name part, wildcards allowed
};

FolderPattern SplitOperand(const std::string& operand) {
  const auto separator = operand.find_last_of("\\/");
  if (separator == std::string::npos) {
    return {".", operand};
  }
  return {separator == 0 ? "\\" : operand.substr(0, separator), operand.substr(separator + 1)};
}

std::string PathIn(const std::string& folder, const std::string& name) {
  return folder == "." ? name : folder + "\\" + name;
}

// `name` with a '?' in place of every byte Windows does not allow in a name.
std::string StandIn(std::string name) {
  for (char& c : name) {
    if (!IsWindowsFileName(std::string_view(&c, 1))) {
      c = '?';
    }
  }
  return name;
}

// Byte order after ASCII upper-casing; names equal that way keep byte order.
// Each name is upper-cased once, not at every comparison.
void SortLikeWindows(std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (std::string& name : names) {
    keyed.emplace_back(UpperAscii(name), std::move(name));
  }
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    names[i] = std::move(keyed[i].second);
  }
}

// The list is put in place whole or not at all.
int ListBare(const std::string& line, const Command& command, std::string* why) {
  const FolderPattern where = SplitOperand(command.operands[0]);
  std::vector<FolderEntry> entries;
  if (!ListFolder(where.folder, entries)) {
    return Refuse(line, "cannot read the folder " + where.folder, why);
  }
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries) {
    // An entry the platform cannot name is listed by its stand-in, '?' and
    // all, and so is one whose name Windows does not allow (a ':', a '<'),
    // with a '?' for each byte it does not allow: the run then knows a file is
    // there it cannot open, and names it.
    if (NameMatches(entry.name, where.pattern)) {
      names.push_back(IsWindowsFileName(entry.name) ? entry.name : StandIn(entry.name));
    }
  }
  SortLikeWindows(names);
  std::string list;
  for (const std::string& name : names) {
    list.append(name).append(kLineEnd);
  }
  const std::string& output = command.redirects[0];
  // A link in place of the list is replaced, never written through. Its new
  // content is flushed like every staged file's: a journal that names it
  // must find it whole after a power loss.
  FileReplacement replacement(output, LinkHandling::kReplaceLink);
  replacement.Write(list);
  std::string detail;
  if (replacement.Commit(nullptr, &detail) == ReplaceResult::kFailed) {
    return Refuse(line, "cannot write " + output + ": " + detail, why);
  }
  return 0;
}

// Removes every matching file, hidden, system and read-only ones too (an
// extractor may leave the installer hidden: it must go all the same); folders
// are left alone, and a name that matches nothing is no error.
int Delete(const std::string& line, const Command& command, std::string* why) {
  const FolderPattern where = SplitOperand(command.operands[0]);
  std::vector<FolderEntry> entries;
  if (!ListFolder(where.folder, entries, HiddenEntries::kListed)) {
    return Refuse(line, "cannot read the folder " + where.folder, why);
  }
  int exit_code = 0;
  for (const FolderEntry& entry : entries) {
    if (entry.is_folder || !entry.named || !NameMatches(entry.name, where.pattern)) {
      continue;
    }
    const std::string path = PathIn(where.folder, entry.name);
    std::string detail;
    if (!RemoveFile(path, &detail)) {
      exit_code = Refuse(line, "cannot remove " + path + ": " + detail, why);
    }
  }
  return exit_code;
}

}  // namespace

int RunShellCommand(const std::string& line, std::string* why) {
  const Command command = Parse(line);
  if (command.malformed) {
    return Refuse(line, "malformed redirection", why);
  }
  const bool one_operand = command.operands.size() == 1;
  if (command.verb == "dir" && one_operand && command.redirects.size() == 1 &&
      HasSwitch(command, "b") && OnlySwitches(command, {"b"})) {
    return ListBare(line, command, why);
  }
  if (command.verb == "del" && one_operand && command.redirects.empty() &&
      OnlySwitches(command, {"q", "f"})) {
    return Delete(line, command, why);
  }
  return Refuse(line, "unsupported command", why);
}
