// A library planted in the host folder under the name of one the system loads
// by name (uxtheme.dll, which a message box loads): when it is loaded, it
// leaves the file "planted-library-loaded" in the current folder. The Wine
// driver checks that the program never loads it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    const HANDLE marker = CreateFileA("planted-library-loaded", GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) {
      CloseHandle(marker);
    }
  }
  return TRUE;
}
