// A whole run on any inputs. Fields: the prompts file, the installation
// description, "zrCommands", then toolbar files supp/0.t, supp/1.t, ...
// Properties: the run ends with 0 or -1, reads no list outside its entries
// (checked containers and sanitizers abort otherwise), and leaves no scratch
// file behind.
#include "fuzz_support.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {
const std::size_t kToolbarFiles = 3;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> fields = SplitFields(data, size, 3 + kToolbarFiles);
  ClearFolder();
  WriteBytes("temp/Fenro_Installer_Prompts.tmp", fields[0]);
  WriteBytes("temp/Fenro_Installation.tmp", fields[1]);
  WriteBytes("zrCommands", fields[2]);
  for (std::size_t i = 0; i < kToolbarFiles; ++i) {
    WriteBytes("supp/" + std::to_string(i) + ".t", fields[3 + i]);
  }
  ResetInstallState();
  const int status = WinMain(nullptr, nullptr, nullptr, 0);
  FUZZ_CHECK(status == 0 || status == -1);
  FUZZ_CHECK(!std::filesystem::exists("zrCommands.fenro-scratch"));
  FUZZ_CHECK(!std::filesystem::exists("temp/Fenro_tbList.tmp.fenro-scratch"));
  return 0;
}
