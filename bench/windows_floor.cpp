// The floor of the Windows program's toolbar work: the least a Windows program
// must do for it, with plain Win32 calls and nothing else. Run in a host
// folder, it lists supp\*.t, opens each toolbar once, reads it, appends the
// package button where the toolbar's target is enabled and the package is not
// on it yet, closes it, and writes the toolbar list. No guard, no lock, no
// registry: what is left of the program's time beside it is what the checks
// cost.
//
//   fenro_windows_floor.exe PACKAGE TARGETS      (TARGETS: the enabled codes, e.g. 236)
//   fenro_windows_floor.exe PACKAGE TARGETS remove
//
// The second is the floor of a crash-safe removal: the registry read and
// replaced durably (a new file, flushed, moved over it), and each toolbar
// opened once, read, and where the package's button ends it, cut back in place;
// the cut toolbars are flushed together at the end, eight at once.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::string ReadOpen(HANDLE file) {
  std::string content;
  char piece[65536];
  DWORD got = 0;
  while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0) {
    content.append(piece, got);
  }
  return content;
}

// The last character of the first line: the toolbar's target code.
char TargetOf(const std::string& content) {
  std::size_t end = content.find('\n');
  end = end == std::string::npos ? content.size() : end;
  if (end > 0 && content[end - 1] == '\r') {
    --end;
  }
  return end == 0 ? '\0' : content[end - 1];
}

// Reads the registry and puts the same bytes in its place durably.
bool ReplaceRegistryDurably() {
  const HANDLE in = CreateFileA("zrCommands", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    return false;
  }
  const std::string content = ReadOpen(in);
  CloseHandle(in);
  const HANDLE out = CreateFileA("zrCommands.floor-new", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  const bool done =
      out != INVALID_HANDLE_VALUE &&
      WriteFile(out, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
      FlushFileBuffers(out);
  CloseHandle(out);
  return done && MoveFileExA("zrCommands.floor-new", "zrCommands", MOVEFILE_REPLACE_EXISTING);
}

// Opens each toolbar supp\*.t once with `access` and hands its name and
// handle to `visit`, which keeps it open by returning true; false when supp
// cannot be listed.
template <class Visit>
bool ForEachToolbar(DWORD access, Visit visit) {
  WIN32_FIND_DATAA found;
  const HANDLE find = FindFirstFileA("supp\\*.t", &found);
  if (find == INVALID_HANDLE_VALUE) {
    return false;
  }
  do {
    const std::string path = std::string("supp\\") + found.cFileName;
    const HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!visit(found.cFileName, file) && file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return true;
}

struct CutFiles {
  std::vector<HANDLE> files;
  LONG next = 0;
};

DWORD WINAPI FlushInTurn(LPVOID cut_files) {
  CutFiles& cut = *static_cast<CutFiles*>(cut_files);
  for (LONG at = InterlockedIncrement(&cut.next) - 1; at < static_cast<LONG>(cut.files.size());
       at = InterlockedIncrement(&cut.next) - 1) {
    FlushFileBuffers(cut.files[static_cast<std::size_t>(at)]);
    CloseHandle(cut.files[static_cast<std::size_t>(at)]);
  }
  return 0;
}

// Flushes and closes the cut files, eight at once.
void FlushTogether(CutFiles& cut) {
  std::vector<HANDLE> helpers;
  for (int i = 1; i < 8; ++i) {
    if (const HANDLE helper = CreateThread(nullptr, 0, FlushInTurn, &cut, 0, nullptr)) {
      helpers.push_back(helper);
    }
  }
  FlushInTurn(&cut);
  WaitForMultipleObjects(static_cast<DWORD>(helpers.size()), helpers.data(), TRUE, INFINITE);
  for (const HANDLE helper : helpers) {
    CloseHandle(helper);
  }
}

// Cuts the package's button off every toolbar it ends.
int RemoveButtons(const std::string& package) {
  if (!ReplaceRegistryDurably()) {
    return 1;
  }
  const std::string start = "\r\n#ITEM 50\r\nITEM=button\r\nicon=" + package + ".bmp";
  CutFiles cut;
  const bool listed = ForEachToolbar(GENERIC_READ | GENERIC_WRITE, [&](const char*, HANDLE file) {
    const std::size_t at =
        file == INVALID_HANDLE_VALUE ? std::string::npos : ReadOpen(file).rfind(start);
    if (at == std::string::npos) {
      return false;
    }
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(at);
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    cut.files.push_back(file);
    return true;
  });
  FlushTogether(cut);
  return listed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[3]) == "remove") {
    return RemoveButtons(argv[1]);
  }
  if (argc != 3) {
    return 2;
  }
  const std::string package = argv[1];
  const std::string targets = argv[2];
  const std::string block = "\r\n#ITEM 50\r\nITEM=button\r\nicon=" + package + ".bmp\r\ncommand=!" +
                            package + "\r\nhint=Run the package\r\n";
  std::string list;
  const bool listed =
      ForEachToolbar(GENERIC_READ | FILE_APPEND_DATA, [&](const char* name, HANDLE file) {
        list += std::string(name) + "\r\n";
        if (file == INVALID_HANDLE_VALUE) {
          return false;
        }
        const std::string content = ReadOpen(file);
        const char target = TargetOf(content);
        if (target != '\0' && targets.find(target) != std::string::npos &&
            content.find(package) == std::string::npos) {
          DWORD written = 0;
          WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
        }
        return false;
      });
  if (!listed) {
    return 1;
  }
  const HANDLE out = CreateFileA("temp\\Fenro_tbList.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(out, list.data(), static_cast<DWORD>(list.size()), &written, nullptr);
  CloseHandle(out);
  return 0;
}
