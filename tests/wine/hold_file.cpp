// fenro_hold_file PATH READY RELEASE [shared]
//
// A Windows program that holds the file or folder PATH open for reading
// without sharing it, as a host application may hold its toolbar file, so
// that no other program can open it for reading or writing (or remove it); with "shared", sharing it for
// reading and writing but not for removal or renaming, as an application that
// reads a file it keeps open may. It creates the file READY once
// it holds PATH, and lets go when the file RELEASE appears (or after five
// minutes). Used by the Wine driver (run_scenarios.sh); exits with 1 when PATH
// cannot be opened.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    return 2;
  }
  const DWORD share = argc == 5 ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
  // A folder is held the same way, as another program's current folder is.
  const HANDLE held = CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    return 1;
  }
  CloseHandle(CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  for (int waited = 0; waited < 3000; ++waited) {
    if (GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES) {
      break;
    }
    Sleep(100);
  }
  CloseHandle(held);
  return 0;
}
