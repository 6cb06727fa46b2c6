// CreateScratchFile, the same on every platform: it needs nothing beyond the
// exclusive creation of CreateNewFile.
#include "platform/platform.h"

std::ofstream CreateScratchFile(const std::string& target, std::string& scratch_path) {
  std::ofstream stream;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix = attempt == 0 ? ".new" : ".new-" + std::to_string(attempt);
    const NewFileResult result = CreateNewFile(target + suffix, stream);
    if (result == NewFileResult::kCreated) {
      scratch_path = target + suffix;
      return stream;
    }
    if (result == NewFileResult::kFailed) {
      break;
    }
  }
  stream.setstate(std::ios::failbit);
  return stream;
}
