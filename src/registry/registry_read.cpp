// The registry's entries read into RegistryNames and RegistryLines, by the
// one pass every run makes over the registry.
#include <string>

#include "registry/command_registry.h"
#include "registry/registry_entries.h"
#include "state/install_state.h"
#include "state/text_lines.h"

namespace {

// A pass that takes every entry into the two lists and writes nothing.
class EntryLists : public RegistryPass {
 public:
  bool MayTake(std::string_view, std::string_view) const override { return true; }

  void Take(const RegistryEntry& entry, RegistryWriter&) override {
    if (entry.dropped) {
      return;
    }
    InstallState.RegistryNames.Append(entry.composed ? JoinCarriageReturns(entry.name)
                                                     : std::string(entry.name));
    InstallState.RegistryLines.Append(ComposedLine(entry));
    ++InstallState.RegistryReadCount;
  }

  void Finish(RegistryWriter&) override {}
};

}  // namespace

RegistryRead ReadCommandRegistry() {
  RegistryReading registry;
  RegistryRead read = registry.Open();
  if (read != RegistryRead::kRead) {
    return read;
  }
  InstallState.RegistryReadCount = 0;
  EntryLists lists;
  read = registry.Pass(lists, nullptr);
  if (read != RegistryRead::kRead) {
    ForgetCommandRegistry();
  }
  return read;
}

void ForgetCommandRegistry() {
  InstallState.RegistryNames = NumberedList();
  InstallState.RegistryLines = NumberedList();
  InstallState.RegistryReadCount = 0;
  InstallState.RegistryWriteCount = 0;
  InstallState.RegistryStamp = FileStamp();
  InstallState.RunRecord.lines.clear();
}
