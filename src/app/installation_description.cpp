// Reading the installation description, for the install and the uninstall.
#include "app/installation_description.h"

#include <istream>
#include <string>

#include "state/install_state.h"
#include "state/text_lines.h"

namespace {

// Single reads without an end test: past the end of the data they take nothing.
void SkipLines(std::istream& stream, int count) {
  std::string unused;
  for (int i = 0; i < count; ++i) {
    ReadLine(stream, unused);
  }
}

}  // namespace

void LoadInstallationDescription() {
  std::istream& description = InstallState.DescriptionStream;
  SkipLines(description, 10);
  for (std::string& option : InstallState.TargetOption) {
    ReadLine(description, option);
  }
  ReadLine(description, InstallState.HintText);
  SkipLines(description, 4);
  std::string item;
  while (LinesRemain(description)) {
    ReadLine(description, item);
    InstallState.ItemList.Append(item);
    ++InstallState.ItemCount;
  }
  --InstallState.ItemCount;
}
