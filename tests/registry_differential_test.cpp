// The registry's reading, merging and writing against the plain way, one name
// and one line read at a time and one search per item, on thousands of random
// registries and a large one. Slower than the other unit tests in a debug
// build: CTest label "differential".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "registry/command_registry.h"
#include "state/install_state.h"
#include "state/text_lines.h"
#include "test_support.h"

namespace {

// The registry's entries as the line-reading loop reads them from the file,
// one name up to a comma and one command text up to a line end at a time, and
// the registry as written back after merging `items` of package "P" the plain
// way, one search of the names per item: the reference for the reading in one
// go, and for the merging and writing straight from the bytes read.
struct ReferenceRegistry {
  std::vector<std::string> names;
  std::vector<std::string> lines;
  std::string written;
};

ReferenceRegistry ReadWithTheLineReadingLoop(const std::string& path,
                                             const std::vector<std::string>& items) {
  ReferenceRegistry reference;
  ReadPlainRegistry(path, reference.names, reference.lines);
  std::vector<std::string> merged = reference.lines;
  for (const std::string& item : items) {
    const std::string entry = item + ",$load Fenro\\P\\" + item + ".zrm";
    const auto first = std::find(reference.names.begin(), reference.names.end(), item);
    if (first == reference.names.end()) {
      merged.push_back(entry);
    } else {
      merged[static_cast<std::size_t>(first - reference.names.begin())] = entry;
    }
  }
  for (const std::string& line : merged) {
    AppendLine(reference.written, line);
  }
  return reference;
}

// Whether the lines of `registry` end in CR alone (a CR before a byte other
// than CR, and no LF), which the line layer refuses to read.
bool LinesEndInCarriageReturnAlone(const std::string& registry) {
  if (registry.find('\n') != std::string::npos) {
    return false;
  }
  for (std::size_t i = 0; i + 1 < registry.size(); ++i) {
    if (registry[i] == '\r' && registry[i + 1] != '\r') {
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// Registries over every way lines and names can end and break, and the items
// merged into them: changed at the start, in the middle and at the end.
const std::vector<std::string> kMergedItems = {"P", "a", "cmd0", "cmd9000", "cmd19999", "new"};

std::vector<std::string> AwkwardRegistries() {
  std::vector<std::string> registries = {
      "a,1\r\nb,2\r\n",
      "a,1\nb,2",
      "a\r\nb,1\r\n",
      "a\nb,1\n",
      "a\r\r\nb,1\r\r\n",
      "a\rb,1\r",
      "a,1\r\r\n",
      ",,\r\n,",
      "a,",
      "a",
      "a\r\n",
      "\r\n\r\n",
      "a,b,c\r\nd",
      "x,1\r\ny,2\r\nz,3\n",
      "a,1\r\n" + std::string(9 << 20, 'n') + ",long\r\nb,2\r\n"};
  // A large one, which the items change at its start, in its middle and at
  // its end, written partly straight from the bytes read, partly composed.
  std::string large;
  for (int i = 0; i < 20000; ++i) {
    large.append("cmd").append(std::to_string(i)).append(",$do something\r\n");
  }
  registries.push_back(large);
  // Many short random ones over the characters that matter.
  unsigned seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    std::string registry;
    const int length = static_cast<int>((seed = seed * 1103515245 + 12345) >> 16) % 24;
    for (int c = 0; c < length; ++c) {
      registry += "ab,\r\n"[((seed = seed * 1103515245 + 12345) >> 16) % 5];
    }
    registries.push_back(registry);
  }
  return registries;
}

}  // namespace

TEST(CommandRegistryTest, ReadsMergesAndWritesAsThePlainLineByLineWayDoes) {
  const std::vector<std::string> registries = AwkwardRegistries();
  const std::vector<std::string>& items = kMergedItems;
  ScopedTempDir dir;
  for (const std::string& registry : registries) {
    WriteBytes("zrCommands", registry);
    const ReferenceRegistry reference = ReadWithTheLineReadingLoop("zrCommands", items);
    ResetInstallState();
    SetItemList(items);
    const std::string label = "registry \"" + registry.substr(0, 40) + "\"";
    if (LinesEndInCarriageReturnAlone(registry)) {
      RegistryEntries read;
      EXPECT_EQ(ReadRegistryEntries(read), RegistryRead::kUnreadable) << label;
      EXPECT_EQ(MergeItemsIntoRegistry(), RegistryWrite::kFailed) << label;
      EXPECT_EQ(ReadBytes("zrCommands"), registry) << label;
      continue;
    }
    RegistryEntries read;
    ASSERT_EQ(ReadRegistryEntries(read), RegistryRead::kRead) << label;
    EXPECT_EQ(read.names, reference.names) << label;
    EXPECT_EQ(read.lines, reference.lines) << label;
    ASSERT_EQ(MergeItemsIntoRegistry(), RegistryWrite::kDone) << label;
    EXPECT_EQ(WithCrLf(ReadBytes("zrCommands")), WithCrLf(reference.written)) << label;
  }
}

// What an install merged, its record takes back: the registry holds the lines
// it held before, in their order, as a run that changes no line writes them.
TEST(CommandRegistryTest, TakingBackTheRecordedLinesGivesTheLinesReadBefore) {
  ScopedTempDir dir;
  for (const std::string& registry : AwkwardRegistries()) {
    if (LinesEndInCarriageReturnAlone(registry)) {
      continue;  // refused, as the test above holds
    }
    WriteBytes("zrCommands", registry);
    const std::string label = "registry \"" + registry.substr(0, 40) + "\"";
    const std::string written_back = ReadWithTheLineReadingLoop("zrCommands", {}).written;
    ResetInstallState();
    SetItemList(kMergedItems);
    ASSERT_EQ(MergeItemsIntoRegistry(), RegistryWrite::kDone) << label;
    const std::vector<RecordedLine> recorded = InstallState.RunRecord.lines;

    const RegistryTakeBack taken = TakeBackCommandRegistry(recorded, {}, "P", false);
    ASSERT_EQ(taken.written, RegistryWrite::kDone) << label;
    const std::vector<LineTakeBack>& outcomes = taken.outcomes;

    EXPECT_EQ(WithCrLf(ReadBytes("zrCommands")), WithCrLf(written_back)) << label;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
      EXPECT_EQ(outcomes[i], recorded[i].before ? LineTakeBack::kRestored : LineTakeBack::kRemoved)
          << label << ", line " << recorded[i].name;
    }
  }
}
