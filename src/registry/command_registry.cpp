#include "registry/command_registry.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "platform/platform.h"
#include "state/install_state.h"
#include "state/text_lines.h"

namespace {

const char kRegistryPath[] = "zrCommands";

// Whether two files hold exactly the same bytes; false when either cannot be read.
bool SameBytes(const std::string& path_a, const std::string& path_b) {
  std::ifstream a = OpenForReading(path_a);
  std::ifstream b = OpenForReading(path_b);
  std::array<char, 1 << 16> buffer_a;
  std::array<char, 1 << 16> buffer_b;
  while (a.good() && b.good()) {
    a.read(buffer_a.data(), buffer_a.size());
    b.read(buffer_b.data(), buffer_b.size());
    if (a.gcount() != b.gcount() ||
        !std::equal(buffer_a.begin(), buffer_a.begin() + a.gcount(), buffer_b.begin())) {
      return false;
    }
  }
  return a.eof() && b.eof() && !a.bad() && !b.bad();
}

// Writes RegistryLines 1 to RegistryWriteCount to a scratch file and puts it in
// the place of "zrCommands". Any failure leaves "zrCommands" as it was and no
// scratch file behind; so does a new content equal to the old.
void SaveRegistry() {
  std::string scratch_path;
  std::ofstream scratch = CreateScratchFile(kRegistryPath, scratch_path);
  if (!scratch.is_open()) {
    return;
  }
  const NumberedList& lines = InstallState.RegistryLines;
  for (std::int32_t j = 1; j <= InstallState.RegistryWriteCount; ++j) {
    if (lines[j].size() > 1) {
      WriteLine(scratch, lines[j]);
    }
  }
  scratch.close();
  if (scratch.fail() || SameBytes(scratch_path, kRegistryPath)) {
    RemoveFile(scratch_path);
    return;
  }
  CommitScratchFile(scratch_path, kRegistryPath);
}

}  // namespace

int ReadCommandRegistry() {
  std::ifstream registry = OpenForReading(kRegistryPath);
  if (registry.fail()) {
    return -1;
  }
  InstallState.RegistryReadCount = 1;
  std::string name;
  std::string command;
  while (LinesRemain(registry)) {
    name.clear();
    command.clear();
    ReadUntil(registry, name, ',');
    if (name.empty()) {
      continue;  // a line that begins with a comma: the rest starts the next name
    }
    InstallState.RegistryNames.Append(name);
    ReadLine(registry, command);
    InstallState.RegistryLines.Append(name + InstallStateRecord::CommaText + command);
    ++InstallState.RegistryReadCount;
  }
  --InstallState.RegistryReadCount;
  return 0;
}

void WriteCommandRegistry() {
  if (InstallState.ItemList.HighestIndex() < 1) {
    return;
  }
  InstallState.RegistryWriteCount = InstallState.RegistryReadCount;
  InstallState.PackageName = InstallState.ItemList.At(1);
  for (std::int32_t i = 1; i <= InstallState.ItemCount; ++i) {
    if (!InstallState.ItemList.At(i).empty()) {
      MergeRegistryEntry(InstallState.ItemList.At(i));
    }
  }
  SaveRegistry();
}

void MergeRegistryEntry(const std::string& item) {
  using R = InstallStateRecord;
  InstallState.EntryReplaced = 0;
  const std::string entry = item + R::CommaText + R::LoadCommandWord + R::SpaceText +
                            R::PackageRootFolder + R::BackslashText + InstallState.PackageName +
                            R::BackslashText + item + R::DotText + "zrm";
  for (std::int32_t k = 1; k <= InstallState.RegistryReadCount; ++k) {
    if (InstallState.RegistryNames.At(k) == item) {
      InstallState.RegistryLines[k] = entry;
      InstallState.EntryReplaced = 1;
      break;
    }
  }
  if (InstallState.EntryReplaced == 0) {
    ++InstallState.RegistryWriteCount;
    InstallState.RegistryLines.Append(entry);
  }
}
