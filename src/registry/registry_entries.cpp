// The registry's entries as the line-reading loop reads them, the line of a
// package item, and the outcome of changing the registry's file: what the
// streamed install and the uninstall share.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/windows_names.h"
#include "registry/command_registry.h"
#include "registry/registry_entries.h"
#include "state/install_state.h"
#include "state/text_lines.h"

std::string PackageRegistryLine(std::string_view item, std::string_view package) {
  using R = RunState;
  std::string line;
  line.reserve(2 * item.size() + package.size() +
               32);  // the rest is under 32 bytes: one allocation
  line.append(item).append(R::CommaText).append(R::LoadCommandWord).append(R::SpaceText);
  line.append(R::PackageRootFolder).append(R::BackslashText).append(package);
  return line.append(R::BackslashText).append(item).append(R::DotText).append("zrm");
}

bool IsPackageRegistryLine(std::string_view line, std::string_view item, std::string_view package) {
  const std::string expected = PackageRegistryLine(item, package);
  return line.size() == expected.size() && line.starts_with(item) &&
         SameNameIgnoringCase(line, expected);
}

bool IsAnyPackageRegistryLine(std::string_view line, std::string_view item) {
  const std::string head = PackageRegistryLine(item, "");
  const std::size_t tail_at = head.rfind('\\');  // "\<item>.zrm" after the package
  const std::string_view start = std::string_view(head).substr(0, tail_at);
  const std::string_view tail = std::string_view(head).substr(tail_at);
  if (line.size() <= head.size() || !line.starts_with(start) || !line.ends_with(tail)) {
    return false;
  }
  const std::string_view package = line.substr(start.size(), line.size() - head.size());
  return package.find('\\') == std::string_view::npos;
}

namespace {

// Where the name at the front of `bytes` ends: the first comma, or npos. Names
// are short, and most hold no line end: one pass over them tells both.
std::size_t NameEnd(std::string_view bytes, bool& holds_line_end) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == ',') {
      holds_line_end = false;
      return i;
    }
    if (bytes[i] == '\n') {
      holds_line_end = true;
      return bytes.find(',', i);
    }
  }
  holds_line_end = false;
  return std::string_view::npos;
}

}  // namespace

RegistryEntry EntryAt(std::string_view bytes, bool at_end) {
  RegistryEntry entry;
  bool name_holds_line_end = false;
  const std::size_t comma = NameEnd(bytes, name_holds_line_end);
  if (comma == 0) {
    entry.size = 1;
    entry.complete = entry.dropped = true;
    return entry;
  }
  if (comma == std::string_view::npos) {
    // The name runs to the end of the data, without a command text.
    entry.complete = at_end;
    entry.composed = true;
    entry.name = bytes;
    entry.size = bytes.size();
    return entry;
  }
  const std::size_t command_end = bytes.find('\n', comma);
  if (command_end == std::string_view::npos && !at_end) {
    return entry;  // the command text may go on
  }
  entry.complete = true;
  entry.name = bytes.substr(0, comma);
  entry.composed = name_holds_line_end;
  entry.command = bytes.substr(comma + 1, command_end - std::min(command_end, comma + 1));
  entry.size = bytes.size();
  if (command_end != std::string_view::npos) {
    entry.size = command_end + 1;
    entry.command.remove_suffix(CarriageReturnsAtEnd(entry.command));
  }
  entry.line = bytes.substr(0, comma + 1 + entry.command.size());
  return entry;
}

std::string ComposedLine(const RegistryEntry& entry) {
  if (!entry.composed) {
    return std::string(entry.line);
  }
  return JoinCarriageReturns(entry.name) + RunState::CommaText + std::string(entry.command);
}

// The outcome for the registry of changing its file; a failure's reason is
// recorded.
RegistryWrite RegistryWriteOf(FileChange change, const std::string& why) {
  switch (change) {
    case FileChange::kDone:
      return RegistryWrite::kDone;
    case FileChange::kChangedSince:
      return RegistryWrite::kChanged;
    case FileChange::kFailed:
      break;
  }
  AddFailureReason(why);
  return RegistryWrite::kFailed;
}
