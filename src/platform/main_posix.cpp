// POSIX entry: the installer takes no arguments, so main() hands WinMain null
// and zero arguments, whatever the command line holds. An exit status of -1
// becomes 255.
#include "platform/platform.h"

int main() {
  return WinMain(nullptr, nullptr, nullptr, 0);
}
