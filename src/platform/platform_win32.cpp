// Windows bodies of the platform seam: message boxes, and files through the
// Win32 API. Paths come from the installer as single-byte text in the ANSI
// code page, relative to the host folder; they reach the file system through
// the wide ("W") functions as full paths with the "\\?\" prefix (Native), so
// that no length limit short of the file system's applies and no name is
// narrowed on the way. GetLastError is read here and nowhere else.
//
// A map of this file, in the order of the POSIX body's:
//   paths and reasons      Widen, Narrow, SystemReason, Native (full "\\?\"
//                          paths), Comparable and WhereOpen (where an open file
//                          lies, in the guard's form), NamesItsOwnEntry
//   the held host          HostFolders (every folder from the host down held
//                          without delete sharing, for the run), LookAt,
//                          WalkTo, HoldLanding: every change walks and
//                          looks here, the front asks the guard, and the change
//                          lands on a path made of held folders only
//   owners and links       OwnerOf, IsRunUser, LinkTrusted; SwapInto
//                          (ReplaceFileW, a held file waited for)
//   messages               LoadLibrariesFromSystemOnly, ShowMessage
//   reading                OpenForReading, ReadPiece, ListFolder
//   writing                FileReplacement, AppendToFile (one handle for the
//                          look and the append), CutFileTail (one handle for
//                          the look, the stamp and the cut), MakeCutsDurable
//                          (the cut files flushed together, several at once),
//                          CreateFileWithContent,
//                          RemoveFile, CreateFolder, RemoveEmptyFolder,
//                          LookAtPath, AppendToLog
//   the lock               LockHostFolder (a file deleted on close)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <aclapi.h>
#include <winternl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/disk.h"
#include "platform/platform.h"
#include "platform/replacement_flow.h"

namespace {

// Reads and writes go in pieces of at most this size.
const DWORD kChunk = static_cast<DWORD>(kFilePieceSize);

const std::wstring kWideScratchSuffix(kScratchSuffix, kScratchSuffix + sizeof kScratchSuffix - 1);

// A file held by another program (a virus scanner, the host application) is
// tried again for about two seconds before the swap counts as failed.
const int kSwapAttempts = 20;
const DWORD kSwapPauseMs = 100;

const DWORD kNoFile = INVALID_FILE_ATTRIBUTES;

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (is_open()) {
      CloseHandle(handle_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.Release()) {}

  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Hands the handle over to the caller, who closes it.
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // Closes now; false when closing reported an error.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// The wide form of text in the ANSI code page.
std::wstring Widen(std::string_view text) {
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), size);
  wide.resize(static_cast<std::size_t>(std::max(length, 0)));
  return wide;
}

// `wide` in the code page `code_page`; `exact` tells whether every character
// has its own form there (no best-fit stand-in, no '?' for a missing one).
std::string Narrow(std::wstring_view wide, UINT code_page, bool* exact = nullptr) {
  if (wide.empty()) {
    return "";
  }
  const bool ansi = code_page == CP_ACP && GetACP() != CP_UTF8;
  const DWORD flags = ansi ? WC_NO_BEST_FIT_CHARS : 0;
  BOOL used_default = FALSE;
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(std::max(length, 0)), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), size, narrow.data(), length,
                      ansi ? "?" : nullptr, ansi ? &used_default : nullptr);
  if (exact != nullptr) {
    *exact = length > 0 && used_default == FALSE;
  }
  return narrow;
}

// The reason of a system call that just failed: the call, what it was called
// on (where that says more than the caller knows), and the system's text and
// code.
std::string SystemReason(const char* call, const std::wstring& on = L"") {
  const DWORD code = GetLastError();
  std::array<char, 512> text = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text.data(), static_cast<DWORD>(text.size()), nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  std::string reason = call;
  if (!on.empty()) {
    reason.append("(").append(Narrow(on, CP_UTF8)).append(")");
  }
  return reason.append(": ")
      .append(text.data(), length)
      .append(" (error ")
      .append(std::to_string(code))
      .append(")");
}

// The current folder, without a "\\?\" prefix.
std::wstring CurrentFolder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(size, L'\0');
  folder.resize(GetCurrentDirectoryW(size, folder.data()));
  if (folder.starts_with(L"\\\\?\\UNC\\")) {
    return L"\\" + folder.substr(7);
  }
  return folder.starts_with(L"\\\\?\\") ? folder.substr(4) : folder;
}

// A path as the installer gives it (relative to the host folder, or absolute
// with a drive or as "\\server\share\..."; '\\' or '/' between parts), as
// the full path the wide functions take without a length limit: "\\?\C:\..."
// or "\\?\UNC\server\share\...", empty and "." parts dropped, ".." taking
// the part before it back.
std::wstring Native(const std::string& path) {
  std::wstring full = Widen(path);
  std::replace(full.begin(), full.end(), L'/', L'\\');
  if (full.starts_with(L"\\\\?\\")) {
    return full;
  }
  const bool drive = full.size() >= 2 && full[1] == L':';
  const bool unc = full.starts_with(L"\\\\");
  if (!drive && !unc) {
    const std::wstring here = CurrentFolder();
    full = full.starts_with(L"\\") ? here.substr(0, 2) + full : here + L"\\" + full;
  }
  const bool on_share = full.starts_with(L"\\\\");
  std::wstring root = on_share ? L"\\\\?\\UNC" : L"\\\\?\\" + full.substr(0, 2);
  std::vector<std::wstring> parts;
  std::size_t start = 2;         // after the drive's "X:", or the network path's "\\\\"
  int fixed = on_share ? 2 : 0;  // the server and share of a network path stay
  while (start <= full.size()) {
    const std::size_t end = std::min(full.find(L'\\', start), full.size());
    const std::wstring part = full.substr(start, end - start);
    if (part == L".." && static_cast<int>(parts.size()) > fixed) {
      parts.pop_back();
    } else if (!part.empty() && part != L"." && part != L"..") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  for (const std::wstring& part : parts) {
    root += L"\\" + part;
  }
  return parts.empty() && !on_share ? root + L"\\" : root;
}

DWORD AttributesOf(const std::wstring& path) {
  return GetFileAttributesW(path.c_str());
}

bool IsMissingError(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A file on disk, not a device, pipe or console.
bool IsDiskFile(const Handle& file) {
  return GetFileType(file.get()) == FILE_TYPE_DISK;
}

HANDLE OpenExisting(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

bool SizeOf(const Handle& file, std::uint64_t& size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(file.get(), &value)) {
    return false;
  }
  size = static_cast<std::uint64_t>(value.QuadPart);
  return true;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kChunk));
    DWORD done = 0;
    if (!WriteFile(file, bytes.data(), piece, &done, nullptr) || done == 0) {
      return false;
    }
    bytes.remove_prefix(done);
  }
  return true;
}

// A folder open for asking its final path.
HANDLE OpenFolder(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The path an open handle leads to, every link followed, in the form
// "\\?\C:\..." or "\\?\UNC\..."; empty when it cannot be told.
std::wstring FinalPathOf(const Handle& handle) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      GetFinalPathNameByHandleW(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  if (length == 0 || length >= buffer.size()) {
    return L"";
  }
  return std::wstring(buffer.data(), length);
}

// A path in the comparable form of PathFacts: '/' between parts, lower case as
// the file system ignores letter case, UTF-8.
std::string Comparable(std::wstring path) {
  std::replace(path.begin(), path.end(), L'\\', L'/');
  if (!path.empty()) {
    CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
  }
  return Narrow(path, CP_UTF8);
}

// NtQueryObject, taken from ntdll like NtQueryInformationFile (below).
using QueryObject = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

const NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005);
const NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

// The full name the system gives an open file: "\Device\HarddiskVolume2\supp",
// or through a drive letter ("\??\H:\supp") under a compatibility layer; at
// any depth. Empty when it cannot be told.
std::wstring ObjectNameOf(const Handle& handle) {
  static const auto query = reinterpret_cast<QueryObject>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  // Room for a usual path first; the longest a volume allows only when needed.
  std::vector<ULONGLONG> buffer((sizeof(UNICODE_STRING) + 1024 * sizeof(wchar_t)) / 8);
  for (int tries = 0; query != nullptr && tries < 2; ++tries) {
    ULONG needed = 0;
    const ULONG room = static_cast<ULONG>(buffer.size() * 8);
    const NTSTATUS status =
        query(handle.get(), ObjectNameInformation, buffer.data(), room, &needed);
    if (status == 0) {
      const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
      return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
    }
    if (status != kBufferOverflow && status != kInfoLengthMismatch) {
      break;
    }
    buffer.resize((sizeof(UNICODE_STRING) + 65536 * sizeof(wchar_t)) / 8);
  }
  return L"";
}

// Where an open file or folder is: the volume it lies on, named by its device
// ("\Device\HarddiskVolume2"; a compatibility layer names its drive, "\??\H:",
// a folder of the host system of its own), and its path on that volume as the
// file system has it (every link followed, long names; "\" for the volume's
// root). The device, not the serial number, tells volumes apart: cloned disks
// share a serial number. Both empty when it cannot be told.
struct OpenPlace {
  std::wstring volume;
  std::wstring path;
};

OpenPlace PlaceOf(const Handle& handle) {
  const std::wstring full = ObjectNameOf(handle);
  if (full.empty()) {
    return {};
  }
  // "\Device\HarddiskVolume2" or "\??\H:": the first two parts.
  const std::size_t second = full.find(L'\\', 1);
  const std::size_t volume_end =
      second == std::wstring::npos ? std::wstring::npos : full.find(L'\\', second + 1);
  OpenPlace place;
  place.volume = full.substr(0, volume_end);
  place.path = volume_end == std::wstring::npos ? L"\\" : full.substr(volume_end);
  if (place.path.size() > 1 && place.path.back() == L'\\') {
    place.path.pop_back();
  }
  return place;
}

// Where an open file or folder is, every link followed, in the comparable form
// of PathFacts: its volume's device, ':', and its path on that volume. Told by
// the file system at any depth (where the final path with its drive may not
// be, as under Wine past 260 characters); empty when it cannot be told. The
// path on the volume goes to `volume_path` when asked.
std::string WhereOpen(const Handle& handle, std::wstring* volume_path = nullptr) {
  const OpenPlace place = PlaceOf(handle);
  if (volume_path != nullptr) {
    *volume_path = place.path;
  }
  return place.path.empty() ? "" : Comparable(place.volume) + ":" + Comparable(place.path);
}

// The folder of a native path (Native's form), and its last part.
std::wstring FolderOf(const std::wstring& path) {
  return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring NameOf(const std::wstring& path) {
  return path.substr(path.find_last_of(L'\\') + 1);
}

// Whether the name `at` is the folder entry of the file it opened, whose own
// name the file system gives as `own_name`: the same name, or the entry's
// short (8.3) name or another letter case of it. Where the host system's links
// show no reparse point (a compatibility layer), a name linked to another file
// of the same folder opens that file, which then gives its own name; only the
// folder's listing of `at` tells the link's entry from the file's. Costs one
// search of the folder, and only where the two names differ at all.
bool NamesItsOwnEntry(const std::wstring& at, const std::wstring& own_name) {
  if (NameOf(at) == own_name) {
    return true;
  }
  WIN32_FIND_DATAW data;
  const HANDLE find =
      FindFirstFileExW(at.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    return false;
  }
  FindClose(find);
  return own_name == data.cFileName;
}

// The owner of the file behind a handle opened with READ_CONTROL, as the bytes
// of its security identifier; empty when it cannot be told.
std::string OwnerOf(const Handle& file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "";
  }
  std::string sid;
  if (owner != nullptr && IsValidSid(owner)) {
    sid.assign(static_cast<const char*>(owner), GetLengthSid(owner));
  }
  LocalFree(descriptor);
  return sid;
}

// Whether `sid` is the user the run belongs to, or the owner it gives the files
// it makes (an administrator's group, in an elevated run).
bool IsRunUser(const std::string& sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  bool same = false;
  for (const TOKEN_INFORMATION_CLASS which : {TokenUser, TokenOwner}) {
    std::array<char, 256> buffer;
    DWORD size = 0;
    if (GetTokenInformation(token, which, buffer.data(), static_cast<DWORD>(buffer.size()),
                            &size)) {
      // Both TOKEN_USER and TOKEN_OWNER begin with the security identifier.
      const PSID user = *reinterpret_cast<PSID*>(buffer.data());
      same = same || (IsValidSid(user) &&
                      sid == std::string(static_cast<const char*>(user), GetLengthSid(user)));
    }
  }
  CloseHandle(token);
  return same;
}

// Whether the link at `path` may be followed to write: its owner owns its
// target or is the run's user. A link whose owners cannot be asked is not;
// where the file system keeps no owners, it is, as making a link takes a
// privilege on Windows.
bool LinkTrusted(const std::wstring& path) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  const Handle link(CreateFileW(path.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  const Handle target(
      CreateFileW(path.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!link.is_open() || !target.is_open()) {
    return false;
  }
  const std::string link_owner = OwnerOf(link);
  const std::string target_owner = OwnerOf(target);
  if (link_owner.empty() || target_owner.empty()) {
    return true;
  }
  return link_owner == target_owner || IsRunUser(link_owner);
}

PathKind KindOf(DWORD attributes, const Handle& file) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return PathKind::kFolder;
  }
  return IsDiskFile(file) ? PathKind::kRegular : PathKind::kOther;
}

// Whether a file opened by its own name in a folder on disk, without following
// a reparse point, is plainly a file on disk, as its basic information tells:
// no reparse point and no folder. A pipe or a device that a compatibility
// layer's link leads to gives no basic information at all. Then its type need
// not be asked, a costly question under a compatibility layer.
bool PlainDiskFile(const FILE_BASIC_INFO& basic) {
  return (basic.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// --- The held host -----------------------------------------------------------
// The host folder is the current directory, which Windows keeps open for the
// process and lets nobody rename or remove meanwhile. Every folder below it
// that a change reaches is opened from the one before, by a path made of held
// folders only, without following a reparse point and without delete sharing,
// and held until the run ends: nobody can rename, remove or replace a held
// folder, so a path through held folders leads where the guard looked. A
// folder that is a link (a reparse point, or under a compatibility layer a
// folder that does not lie in the one it was opened from) is held itself and
// judged as a link is: followed only when it leads inside the host, and then
// walked again from the host as its target's own folders. A run reaches few
// folders (supp, temp, Fenro and a package's folder), so each is opened and
// told once; one the run removes is let go first.

// Opens without delete sharing: nobody may rename or remove it while it is
// open.
const DWORD kShareButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The most links one walk follows.
const int kMostLinks = 40;

// A folder the run reaches. `path` is empty when it was not reached.
struct HeldFolder {
  std::wstring path;        // its native path, made of held folders only
  std::string where;        // where it is, in PathFacts' form
  std::wstring final_path;  // "\\?\C:\..." as the system gives it; empty when it cannot
};

// Lower-cased, as the file system compares names.
std::wstring Folded(std::wstring text) {
  if (!text.empty()) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  }
  return text;
}

// Whether `path` (native, any letter case) lies in `folder` or is it; the
// parts of `path` below `folder` go to `below`.
bool PartsBelow(const std::wstring& path, const std::wstring& folder,
                std::vector<std::wstring>& below) {
  if (folder.empty() || path.size() < folder.size() ||
      Folded(path.substr(0, folder.size())) != Folded(folder) ||
      (path.size() > folder.size() && path[folder.size()] != L'\\')) {
    return false;
  }
  for (std::size_t start = folder.size() + 1; start < path.size();) {
    const std::size_t end = std::min(path.find(L'\\', start), path.size());
    if (end > start) {
      below.push_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return true;
}

// Whether `where` names something directly in the folder `folder_where`,
// which ends in '/' where it is the root of a volume.
bool DirectlyIn(const std::string& where, const std::string& folder_where) {
  const bool root = folder_where.ends_with('/');
  const std::size_t name_start = folder_where.size() + (root ? 0 : 1);
  return where.size() > name_start && where.starts_with(folder_where) &&
         (root || where[folder_where.size()] == '/') &&
         where.find('/', name_start) == std::string::npos;
}

class HostFolders {
 public:
  // The folder of the native path `native`, held when it lies in the host; a
  // folder outside is only looked at (the guard refuses every change there).
  HeldFolder Reach(const std::wstring& native) {
    std::vector<std::wstring> below;
    if (PartsBelow(native, Host().path, below)) {
      return Below(below, 0);
    }
    const Handle folder(OpenFolder(native));
    HeldFolder outside{native, folder.is_open() ? WhereOpen(folder) : "", FinalPathOf(folder)};
    below.clear();
    if (PathInside(outside.where, Host().where) &&
        PartsBelow(outside.final_path, Host().final_path, below)) {
      return Below(below, 1);  // back inside through a link: walked from the host
    }
    return outside.where.empty() ? HeldFolder() : outside;
  }

  const HeldFolder& Host() {
    if (host_.path.empty()) {
      // A drive's root is opened as "\\?\H:\" ("\\?\H:" is the volume
      // itself) and kept without its '\', as the parts below it add theirs.
      const std::wstring root_or_folder = Native(".");
      host_.path = root_or_folder;
      if (host_.path.ends_with(L'\\')) {
        host_.path.pop_back();
      }
      Handle host(OpenHeld(root_or_folder, FILE_FLAG_BACKUP_SEMANTICS));
      host_.where = host.is_open() ? WhereOpen(host) : "";
      host_.final_path = FinalPathOf(host);
      Hold(host);
    }
    return host_;
  }

  // Lets go of every held folder that lies in `where` or is it, so that it
  // may be removed.
  void LetGo(const std::string& where) {
    std::erase_if(held_, [&](const auto& entry) { return PathInside(entry.second.where, where); });
    std::erase_if(handles_, [&](const auto& entry) {
      const bool inside = PathInside(entry.first, where);
      if (inside) {
        CloseHandle(entry.second);
      }
      return inside;
    });
  }

 private:
  static HANDLE OpenHeld(const std::wstring& path, DWORD flags) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareButDelete, nullptr, OPEN_EXISTING,
                       flags, nullptr);
  }

  void Hold(Handle& handle) {
    if (handle.is_open()) {
      const std::string where = WhereOpen(handle);
      handles_.emplace_back(where, handle.Release());
    }
  }

  // Walks the folders `parts` below the host, each opened from the one before
  // and held.
  HeldFolder Below(const std::vector<std::wstring>& parts, int links) {
    HeldFolder at = Host();
    std::wstring key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      key += L"\\" + Folded(parts[i]);
      if (const auto cached = held_.find(key); cached != held_.end()) {
        at = cached->second;
        continue;
      }
      const std::wstring path = at.path + L"\\" + parts[i];
      Handle folder(OpenHeld(path, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
      BY_HANDLE_FILE_INFORMATION info;
      if (!folder.is_open() || !GetFileInformationByHandle(folder.get(), &info) ||
          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return {};  // missing, or no folder
      }
      std::wstring volume_path;
      const std::string where = WhereOpen(folder, &volume_path);
      const bool reparse_point = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (!reparse_point && DirectlyIn(where, at.where) &&
          NamesItsOwnEntry(path, NameOf(volume_path))) {
        Hold(folder);
        at = {path, where, L""};
        held_[key] = at;
        continue;
      }
      // A link: held itself, so that nobody replaces it, and followed.
      Hold(folder);
      Handle target(OpenHeld(path, FILE_FLAG_BACKUP_SEMANTICS));
      HeldFolder followed{path, target.is_open() ? WhereOpen(target) : "", FinalPathOf(target)};
      Hold(target);
      std::vector<std::wstring> rest;
      if (followed.where.empty() || ++links > kMostLinks) {
        return {};
      }
      if (!PathInside(followed.where, Host().where) ||
          !PartsBelow(followed.final_path, Host().final_path, rest)) {
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
          followed.path += L"\\" + parts[j];
        }
        const Handle end(OpenFolder(followed.path));
        return {followed.path, end.is_open() ? WhereOpen(end) : "", L""};  // outside
      }
      rest.insert(rest.end(), parts.begin() + static_cast<std::ptrdiff_t>(i) + 1, parts.end());
      return Below(rest, links);
    }
    return at;
  }

  HeldFolder host_;
  std::map<std::wstring, HeldFolder> held_;              // by the folded parts below the host
  std::vector<std::pair<std::string, HANDLE>> handles_;  // every handle held, by where it is
};

// The folders the run holds, for the whole run.
HostFolders& Held() {
  static HostFolders folders;
  return folders;
}

// What the guard is asked about a path: the facts, the attributes of the name,
// and the native paths, through held folders, of the name and of the file a
// link leads to (empty until asked for).
struct Look {
  PathFacts facts;
  DWORD attributes = kNoFile;
  std::wstring at;      // the name in its held folder
  std::wstring target;  // the final path of the file a link leads to
};

// Takes the facts of the name `look.at` from `own`, the name opened without
// following a reparse point. A link is a reparse point, or, where the host
// system's links show none (a compatibility layer), a file that does not lie
// in the folder it was opened from or is not the entry the name opened (a link
// to another file of the same folder); only a reparse point can be removed
// without touching what it leads to. Where the file lies comes from the name
// the system gives it (its volume's device and path, one question; the serial
// number is a costly question under a compatibility layer); which file it is
// (`identity`: PathFacts' device and file numbers) is asked only when wanted.
// False when the handle cannot be asked.
bool LookAtOpen(const Handle& own, const HeldFolder& folder, Look& look, bool identity) {
  PathFacts& facts = look.facts;
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(own.get(), FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(own.get(), FileStandardInfo, &standard, sizeof standard)) {
    return false;
  }
  look.attributes = basic.FileAttributes;
  const bool reparse_point = (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  std::wstring own_path;
  facts.target = WhereOpen(own, &own_path);
  const bool moved = !reparse_point && (!DirectlyIn(facts.target, facts.folder) ||
                                        !NamesItsOwnEntry(look.at, NameOf(own_path)));
  if (!moved && !own_path.empty()) {
    // The name as the file system has it: one given by its short (8.3) name
    // is changed under its own, long name.
    look.at = folder.path + L"\\" + NameOf(own_path);
    facts.name = Comparable(NameOf(own_path));
  }
  if (reparse_point || moved) {
    facts.kind = PathKind::kLink;
    facts.removes_link_only = reparse_point;
    facts.link_trusted = LinkTrusted(look.at);
    const Handle target(CreateFileW(look.at.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    facts.target.clear();
    if (!target.is_open() || !GetFileInformationByHandle(target.get(), &info)) {
      return true;
    }
    facts.target = WhereOpen(target);
    look.target = FinalPathOf(target);
    facts.target_kind = KindOf(info.dwFileAttributes, target);
    facts.device = info.dwVolumeSerialNumber;
    facts.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    facts.link_count = info.nNumberOfLinks;
    return true;
  }
  // The name's own entry in its folder, no reparse point, which gave its basic
  // information: a folder, or plainly a file on disk.
  facts.kind = PlainDiskFile(basic) ? PathKind::kRegular : PathKind::kFolder;
  facts.target_kind = facts.kind;
  facts.link_count = standard.NumberOfLinks;
  BY_HANDLE_FILE_INFORMATION info;
  if (identity && GetFileInformationByHandle(own.get(), &info)) {
    facts.device = info.dwVolumeSerialNumber;
    facts.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  return true;
}

// The facts of `native` before its name is opened: the host, its folder, held,
// and the name as given.
Look StartLook(const std::wstring& native, HeldFolder& folder) {
  Look look;
  look.facts.host = Held().Host().where;
  folder = Held().Reach(FolderOf(native));
  look.facts.folder = folder.where;
  look.facts.name = Comparable(NameOf(native));
  if (!folder.path.empty()) {
    look.at = folder.path + L"\\" + NameOf(native);
  }
  return look;
}

// Looks at the name `native` in its held folder.
Look LookAt(const std::wstring& native) {
  HeldFolder folder;
  Look look = StartLook(native, folder);
  if (look.at.empty()) {
    return look;
  }
  const Handle own(CreateFileW(look.at.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (own.is_open()) {
    LookAtOpen(own, folder, look, /*identity=*/true);
  }
  return look;
}

// The files cut since the cuts were last made durable, each open from its cut
// to its flush and shared for reading only, so that nothing changes it
// meanwhile. Windows has no one call that flushes all the files a run cut;
// flushed several at once, the flushes share the file system's log writes.
struct UnflushedCut {
  HANDLE file;
  std::wstring at;
  DWORD error = 0;  // what its flush failed with
};

struct UnflushedCuts {
  std::vector<UnflushedCut> cuts;
  LONG next = 0;        // the next cut a flusher takes
  std::string failure;  // the first flush that failed since MakeCutsDurable
};

UnflushedCuts& Unflushed() {
  static UnflushedCuts unflushed;
  return unflushed;
}

// One flusher: takes the next unflushed cut until none is left.
DWORD WINAPI FlushCutsInTurn(LPVOID cuts_to_flush) {
  UnflushedCuts& unflushed = *static_cast<UnflushedCuts*>(cuts_to_flush);
  const auto count = static_cast<LONG>(unflushed.cuts.size());
  for (LONG at = InterlockedIncrement(&unflushed.next) - 1; at < count;
       at = InterlockedIncrement(&unflushed.next) - 1) {
    UnflushedCut& cut = unflushed.cuts[static_cast<std::size_t>(at)];
    if (!FlushFileBuffers(cut.file)) {
      cut.error = GetLastError();
    }
    CloseHandle(cut.file);
  }
  return 0;
}

constexpr std::size_t kFlushersAtOnce = 8;

// Flushes and closes every unflushed cut, this thread and up to seven others
// at once; the first failure is kept for MakeCutsDurable.
void FlushCuts() {
  UnflushedCuts& unflushed = Unflushed();
  if (unflushed.cuts.empty()) {
    return;
  }
  unflushed.next = 0;
  std::vector<HANDLE> helpers;
  for (std::size_t i = 1; i < std::min(unflushed.cuts.size(), kFlushersAtOnce); ++i) {
    if (const HANDLE helper = CreateThread(nullptr, 0, FlushCutsInTurn, &unflushed, 0, nullptr)) {
      helpers.push_back(helper);
    }
  }
  FlushCutsInTurn(&unflushed);
  if (!helpers.empty()) {
    WaitForMultipleObjects(static_cast<DWORD>(helpers.size()), helpers.data(), TRUE, INFINITE);
  }
  for (const HANDLE helper : helpers) {
    CloseHandle(helper);
  }
  for (const UnflushedCut& cut : unflushed.cuts) {
    if (cut.error != 0 && unflushed.failure.empty()) {
      SetLastError(cut.error);
      unflushed.failure = SystemReason("flush", cut.at);
    }
  }
  unflushed.cuts.clear();
}

// A file opened to be changed in place (an append, a cut), as the guard
// allowed it: the very file the change goes to.
struct InPlace {
  PathFacts facts;  // as the guard saw the path
  Handle file;
  std::wstring at;  // its full path, for a reason
};

// Files held from their look to their change (below): the one of that index,
// or all.
void LetGoOfHeldLook(std::uint64_t index);
void LetGoOfHeldLooks();

}  // namespace

// Where a walked name is held: its path through held folders, and the path
// the file a link there leads to has (walked to when a change goes through
// the link); for a change in place, the file opened once for the look.
struct WalkedName::Place {
  std::wstring native;         // the path as given, in the system's form
  std::string given_name;      // its last part as given
  std::wstring landing;        // where the change is made; empty when unreached
  std::wstring target;         // the final path of the file a link leads to
  DWORD attributes = kNoFile;  // of the name looked at
  std::optional<InPlace> opened;
};

WalkedName::WalkedName() = default;
WalkedName::~WalkedName() = default;
WalkedName::WalkedName(WalkedName&&) noexcept = default;
WalkedName& WalkedName::operator=(WalkedName&&) noexcept = default;

namespace {

// The name `native`, a path through held folders (none when empty), looked at
// as WalkTo does, for a change of the run's own beside a name it walked to.
WalkedName WalkBeside(const std::wstring& native) {
  WalkedName beside;
  beside.place = std::make_unique<WalkedName::Place>();
  WalkedName::Place& place = *beside.place;
  place.native = native;
  beside.shown = Narrow(native, CP_UTF8);
  if (!native.empty()) {
    Look look = LookAt(native);
    beside.facts = std::move(look.facts);
    place.attributes = look.attributes;
    place.landing = std::move(look.at);
    place.target = std::move(look.target);
  }
  return beside;
}

// Whether an open file is the one the guard looked at, with no other name.
bool SameSingleFile(const Handle& file, const PathFacts& facts) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(file.get(), &info) &&
         info.dwVolumeSerialNumber == facts.device &&
         ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) ==
             facts.file &&
         info.nNumberOfLinks == 1;
}

// NtQueryInformationFile, taken from ntdll, which the system maps into every
// process before it starts: found by the module already there, so nothing is
// loaded and the imports stay the libraries Windows loads from its own list.
using QueryInformationFile = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                              FILE_INFORMATION_CLASS);

QueryInformationFile QueryFileInformation() {
  static const auto query = reinterpret_cast<QueryInformationFile>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
  return query;
}

// The stamp of an open file: which file it is (its index on its volume), its
// size and its times. The volume is not asked: under a compatibility layer that
// question is a round trip to its mount manager, and a stamp is only ever
// compared with one of the same name taken in the same run, so the index and
// times to 100 ns tell a file apart. All zeros when the handle cannot be asked.
FileStamp StampOf(const Handle& file) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  FILE_INTERNAL_INFORMATION index;
  IO_STATUS_BLOCK io;
  const QueryInformationFile query = QueryFileInformation();
  if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard) ||
      query == nullptr ||
      query(file.get(), &io, &index, sizeof index, FileInternalInformation) != 0) {
    return FileStamp{};
  }
  return {0, static_cast<std::uint64_t>(index.IndexNumber.QuadPart),
          static_cast<std::uint64_t>(standard.EndOfFile.QuadPart), basic.LastWriteTime.QuadPart,
          basic.ChangeTime.QuadPart};
}

// The index of an open file on its volume, as its stamp holds it; 0 when the
// handle cannot be asked. One question, where a whole stamp asks three.
std::uint64_t FileIndexOf(const Handle& file) {
  FILE_INTERNAL_INFORMATION index;
  IO_STATUS_BLOCK io;
  const QueryInformationFile query = QueryFileInformation();
  return query != nullptr &&
                 query(file.get(), &io, &index, sizeof index, FileInternalInformation) == 0
             ? static_cast<std::uint64_t>(index.IndexNumber.QuadPart)
             : 0;
}

// The stamp of the file at `path` now; all zeros when it is missing.
FileStamp StampNow(const std::wstring& path) {
  const Handle file(OpenExisting(path, 0));
  return file.is_open() ? StampOf(file) : FileStamp{};
}

// Removes a file, clearing its read-only attribute first; the attribute is
// put back when the file stays.
bool RemoveWhateverItsAttributes(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  if (DeleteFileW(path.c_str())) {
    return true;
  }
  SetFileAttributesW(path.c_str(), attributes);
  return false;
}

// Whether the file at `path` is held by another program so that it cannot be
// replaced now: ReplaceFileW would fail (and under Wine leave an empty
// temporary file beside it every time), so it is not called then.
bool HeldByAnother(const std::wstring& path) {
  const Handle probe(CreateFileW(path.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return !probe.is_open() &&
         (GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_LOCK_VIOLATION);
}

// The answer of `attempt` (true or false), tried again while it meets a file
// another program holds (no answer) for about two seconds; false, the error a
// held file gives set, when the file stays held.
template <class Attempt>
bool WhileHeldByAnother(Attempt attempt) {
  for (int tries = 1;; ++tries) {
    if (const std::optional<bool> answer = attempt()) {
      return *answer;
    }
    if (tries == kSwapAttempts) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
    Sleep(kSwapPauseMs);
  }
}

// Whether another entry of the folder of `path` has the same name in another
// letter case (a folder with case sensitivity on; under Wine, any Linux
// folder): a replacement by the name may then land on the other file, whose
// content would be lost. The listing asks with the name's last character a
// wildcard, as a name without one is looked up alone.
bool HasCaseTwin(const std::wstring& path) {
  if (path.empty()) {
    return false;
  }
  std::wstring pattern = path;
  pattern.back() = L'?';
  const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
  WIN32_FIND_DATAW found;
  const HANDLE find =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool twin = false;
  do {
    const std::wstring other = found.cFileName;
    twin = twin || (other != name && other.size() == name.size() &&
                    CompareStringOrdinal(other.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL);
  } while (!twin && FindNextFileW(find, &found));
  FindClose(find);
  return twin;
}

// ReplaceFileW keeps the access rights of the file it replaces; its hidden,
// system and archive attributes are given to the new file first, as not every
// implementation carries them over. A file held by another program is tried
// again for a bounded while. A link that is to be replaced itself is removed
// first, so that nothing is written through it.
bool SwapInto(const std::wstring& scratch, const std::wstring& path, bool path_exists,
              bool replace_link) {
  if (replace_link) {
    return DeleteFileW(path.c_str()) &&
           MoveFileExW(scratch.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!path_exists) {
    return MoveFileExW(scratch.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  }
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  const DWORD attributes = AttributesOf(path);
  if (attributes != kNoFile && (attributes & kept) != 0) {
    SetFileAttributesW(scratch.c_str(), attributes & kept);
  }
  return WhileHeldByAnother([&]() -> std::optional<bool> {
    if (HeldByAnother(path)) {
      return std::nullopt;
    }
    if (ReplaceFileW(path.c_str(), scratch.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr)) {
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      return std::nullopt;
    }
    return MoveFileExW(scratch.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  });
}

// Whether the file at `path` is free for a swap, waiting a bounded while, as
// SwapInto does, for another program that holds it; false, the error a swap
// would meet set, when it stays held.
bool FreeToSwap(const std::wstring& path) {
  return WhileHeldByAnother(
      [&]() { return HeldByAnother(path) ? std::nullopt : std::optional<bool>(true); });
}

// Whether the system hides a link that leads nowhere: Wine lists it nowhere,
// opens it as missing and renames over it, where Windows shows a reparse point
// the guard refuses.
bool HidesLinksLeadingNowhere() {
  static const bool hides =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return hides;
}

// Whether a name the look saw nothing at is taken after all, by a link that
// leads nowhere the system hides: only making a file there tells. The file
// made goes as it is closed, also when the process dies. Asked only where the
// system hides such links.
bool NameTakenUnseen(const std::wstring& path) {
  if (!HidesLinksLeadingNowhere()) {
    return false;
  }
  const HANDLE probe = CreateFileW(
      path.c_str(), GENERIC_READ | DELETE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return false;
  }
  const DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

const char kLeadsNowhere[] = ": refused: a name that leads nowhere";

}  // namespace

void LoadLibrariesFromSystemOnly() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

namespace {

// The bytes of the character `text` starts with in the system's code page:
// two for a lead byte with a byte after it.
std::size_t CodePageCharacterLength(std::string_view text) {
  return IsDBCSLeadByte(static_cast<BYTE>(text[0])) && text.size() > 1 ? 2 : 1;
}

}  // namespace

std::string TextAsUtf8(std::string_view text) {
  if (GetACP() == CP_UTF8) {
    return std::string(text);  // what is no character the report escapes
  }
  std::string utf8;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = static_cast<int>(CodePageCharacterLength(text.substr(at)));
    std::array<wchar_t, 2> wide = {};
    int got =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data() + at, length, wide.data(), 2);
    if (got <= 0 && length == 2) {  // a lead byte without its second: alone
      length = 1;
      got = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data() + at, 1, wide.data(), 2);
    }
    if (got > 0) {
      utf8.append(Narrow(std::wstring_view(wide.data(), static_cast<std::size_t>(got)), CP_UTF8));
    } else {
      const unsigned code = 0xdc00u + lead;  // a lone surrogate, as UTF-8
      utf8 += static_cast<char>(0xe0u | (code >> 12));
      utf8 += static_cast<char>(0x80u | ((code >> 6) & 0x3fu));
      utf8 += static_cast<char>(0x80u | (code & 0x3fu));
    }
    at += static_cast<std::size_t>(length);
  }
  return utf8;
}

namespace {

// The font a message box draws its text in, selected into a device context
// of the screen, kept for the process.
struct MessageFont {
  HDC context = nullptr;
  TEXTMETRICA metrics = {};
  bool ready = false;

  MessageFont() {
    NONCLIENTMETRICSA fonts = {};
    fonts.cbSize = sizeof fonts;
    context = CreateCompatibleDC(nullptr);
    const HFONT font = SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof fonts, &fonts, 0)
                           ? CreateFontIndirectA(&fonts.lfMessageFont)
                           : nullptr;
    ready = context != nullptr && font != nullptr && SelectObject(context, font) != nullptr &&
            GetTextMetricsA(context, &metrics) && metrics.tmHeight > 0;
  }
};

}  // namespace

// A message box breaks its lines at about 50 average characters of its font
// (under Wine a little wider, on Windows far wider): counting rows at that
// width never counts fewer than the box draws. Its rows, the border and the
// button take 4 rows more than the text: 12 are kept free of the screen's
// height for them and a margin. A text is cut between the characters of the
// code page the box shows it in.
BoxLayout LayoutOfBoxes() {
  static const MessageFont font;
  BoxLayout layout;
  if (GetACP() != CP_UTF8) {
    layout.character_length = CodePageCharacterLength;
  }
  if (!font.ready) {
    return layout;
  }
  layout.width = [](std::string_view text) {
    SIZE size = {};
    return GetTextExtentPoint32A(font.context, text.data(), static_cast<int>(text.size()), &size)
               ? static_cast<int>(size.cx)
               : static_cast<int>(text.size()) * font.metrics.tmMaxCharWidth;
  };
  layout.wrap_width = 50 * font.metrics.tmAveCharWidth;
  RECT work = {};
  const int screen = SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)
                         ? static_cast<int>(work.bottom - work.top)
                         : GetSystemMetrics(SM_CYSCREEN);
  const int row = font.metrics.tmHeight + font.metrics.tmExternalLeading;
  layout.rows = static_cast<std::size_t>(std::max(1, screen / row - 12));
  return layout;
}

void ShowMessage(const std::string& text, const std::string& caption) {
  // A message box loads the theme library by name, and the common controls it
  // brings resolve their own imports without the default folders under some
  // compatibility layers: taken from the system folder first, the one loaded
  // is what a box finds, never one planted in the host folder. Loaded once
  // for the process (a second call finds it loaded).
  LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  LetGoOfHeldLooks();
  MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

namespace {

bool PlainDiskFile(const Handle& file) {
  FILE_BASIC_INFO basic;
  return GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) &&
         PlainDiskFile(basic);
}

// Opens `native` for reading, every link followed, as a file on disk: the
// usual file at once; anything else (a link, a pipe, a device) opened again
// following its links and asked its type. INVALID_HANDLE_VALUE, the error
// set, when it cannot be opened; `not_disk` when it is no file on disk.
HANDLE OpenDiskFileForReading(const std::wstring& native, bool& not_disk) {
  not_disk = false;
  Handle own(CreateFileW(native.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!own.is_open() || PlainDiskFile(own)) {
    return own.Release();
  }
  own.Close();
  Handle followed(OpenExisting(native, GENERIC_READ));
  not_disk = followed.is_open() && !IsDiskFile(followed);
  return followed.Release();
}

}  // namespace

ReadResult OpenForReadingOnDisk(const std::string& path, ReadHandle& file, FileStamp* stamp,
                                FileIdentity* identity, std::string* why) {
  const std::wstring native = Native(path);
  bool not_disk = false;
  const HANDLE opened = OpenDiskFileForReading(native, not_disk);
  if (opened == INVALID_HANDLE_VALUE) {
    const bool missing = IsMissingError(GetLastError());
    FailBecause(why, SystemReason("open", Widen(path)));
    if (missing) {
      return ReadResult::kMissing;
    }
    const DWORD attributes = AttributesOf(native);
    return attributes != kNoFile && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? ReadResult::kNotAFile
               : ReadResult::kFailed;
  }
  Handle held(opened);
  if (not_disk) {
    FailBecause(why, Narrow(Native(path), CP_UTF8) + ": not a regular file");
    return ReadResult::kNotAFile;
  }
  if (stamp != nullptr) {
    *stamp = StampOf(held);
  }
  if (identity != nullptr) {  // one question, where a whole stamp asks three
    *identity = {0, stamp != nullptr ? stamp->file : FileIndexOf(held)};
  }
  file.handle = reinterpret_cast<std::intptr_t>(held.Release());
  return ReadResult::kRead;
}

std::int64_t ReadPieceOnDisk(const ReadHandle& file, char* into, std::size_t size,
                             std::string* why) {
  // A disk file gives fewer bytes than asked only where it ends; the loop
  // covers the most one read may move.
  std::size_t done = 0;
  while (done < size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, kChunk));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file.handle), into + done, want, &got, nullptr)) {
      FailBecause(why, SystemReason("read"));
      return -1;
    }
    done += got;
    if (got < want) {
      break;
    }
  }
  return static_cast<std::int64_t>(done);
}

char* ReserveFileMemory(std::size_t size) {
  return static_cast<char*>(VirtualAlloc(nullptr, std::max<std::size_t>(size, 1),
                                         MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void ReleaseFileMemory(char* block, std::size_t /*size*/) {
  if (block != nullptr) {
    VirtualFree(block, 0, MEM_RELEASE);
  }
}

std::uint64_t SizeOfOpenFileOnDisk(const ReadHandle& file) {
  LARGE_INTEGER size;
  return GetFileSizeEx(reinterpret_cast<HANDLE>(file.handle), &size)
             ? static_cast<std::uint64_t>(size.QuadPart)
             : 0;
}

void CloseForReadingOnDisk(ReadHandle& file) {
  if (file.handle != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    file.handle = -1;
  }
}

void CloseReplacedForReadingOnDisk(ReadHandle& file) {
  CloseForReadingOnDisk(file);
}

// The name of a found entry as the installer's single-byte names hold it: its
// exact form in the ANSI code page, else its short (8.3) name, which opens the
// same file; else a stand-in with '?' in place of what the code page lacks,
// marked as no name.
FolderEntry EntryOf(const WIN32_FIND_DATAW& data) {
  FolderEntry entry;
  entry.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  bool exact = false;
  entry.name = Narrow(data.cFileName, CP_ACP, &exact);
  // A name Windows does not allow (a ':', a '<': a Linux folder's, which Wine
  // shows) is judged by that name, as the Linux program judges it, never
  // reached through the short name the system made up for it.
  const std::wstring_view wide = data.cFileName;
  const bool windows_name =
      wide.find_first_of(L"\\/:*?\"<>|") == std::wstring_view::npos &&
      std::none_of(wide.begin(), wide.end(), [](wchar_t c) { return c < 32; });
  if (!windows_name) {
    return entry;
  }
  if (!exact && data.cAlternateFileName[0] != L'\0') {
    entry.name = Narrow(data.cAlternateFileName, CP_ACP, &exact);
  }
  entry.named = exact;
  return entry;
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries,
                HiddenEntries hidden) {
  const std::wstring native = Native(folder);
  const std::wstring pattern = native + (native.ends_with(L'\\') ? L"*" : L"\\*");
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // No such folder, or not a folder, or a folder without entries (the error
    // for a path through a file differs between Windows versions).
    const DWORD error = GetLastError();
    const DWORD attributes = AttributesOf(native);
    return attributes == kNoFile || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
           error == ERROR_FILE_NOT_FOUND;
  }
  do {
    const std::wstring name = data.cFileName;
    const bool left_out =
        hidden == HiddenEntries::kLeftOut &&
        (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    if (name != L"." && name != L".." && !left_out) {
      entries.push_back(EntryOf(data));
    }
  } while (FindNextFileW(find, &data));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  return complete;
}

struct FileReplacement::State : ReplacementFlow<FileReplacement::State> {
  std::wstring target;   // where the content lands, links resolved as asked
  std::wstring scratch;  // the scratch file beside it
  bool replace_link = false;
  HANDLE old = INVALID_HANDLE_VALUE;  // the present content, while it still matches
  bool old_exists = false;
  HANDLE out = INVALID_HANDLE_VALUE;
  std::string reason;       // why the new content cannot be put in place
  std::vector<char> piece;  // for comparing

  bool CompareWithFile(std::string_view bytes) {
    piece.resize(std::min<std::size_t>(std::max<std::size_t>(bytes.size(), 1), kChunk));
    while (!bytes.empty()) {
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min(piece.size(), bytes.size()));
      if (!ReadFile(old, piece.data(), want, &got, nullptr) || got == 0 ||
          bytes.compare(0, got, std::string_view(piece.data(), got)) != 0) {
        return false;
      }
      bytes.remove_prefix(got);
    }
    return true;
  }

  bool FileEnded() {
    char more = 0;
    DWORD got = 0;
    return ReadFile(old, &more, 1, &got, nullptr) && got == 0;
  }

  bool CreateScratch() {
    out = CreateFileW(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    return out != INVALID_HANDLE_VALUE || FailBecause(&reason, SystemReason("open", scratch));
  }
  WalkedName WalkToStale() const { return WalkBeside(scratch); }
  bool HasScratch() const { return out != INVALID_HANDLE_VALUE; }
  bool WriteScratch(std::string_view bytes) {
    return WriteAll(out, bytes) || FailBecause(&reason, SystemReason("write", scratch));
  }
  bool CopyPresent(std::uint64_t length) {
    LARGE_INTEGER start = {};
    if (length > 0 && !SetFilePointerEx(old, start, nullptr, FILE_BEGIN)) {
      return FailBecause(&reason, SystemReason("seek", target));
    }
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length)));
    for (std::uint64_t done = 0; done < length;) {
      const auto want = static_cast<DWORD>(std::min<std::uint64_t>(piece.size(), length - done));
      DWORD got = 0;
      if (!ReadFile(old, piece.data(), want, &got, nullptr) || got == 0) {
        return FailBecause(&reason, SystemReason("read", target));
      }
      if (!AddToScratch(std::string_view(piece.data(), got))) {
        return false;
      }
      done += got;
    }
    return true;
  }
  FileStamp TargetStamp() const { return StampNow(target); }
  FileStamp NameStamp() const { return StampNow(target); }
  void DropScratch() { DeleteFileW(scratch.c_str()); }
  // A file another program holds would refuse the swap: the run learns it
  // now, before it changes anything.
  bool MaySwapLater(std::string* why) const {
    return !old_exists || replace_link || FreeToSwap(target) ||
           FailBecause(why, SystemReason("replace", target));
  }

  // Readies the written scratch file of a staged replacement to take the
  // target's place later: flushed, closed; its stamp goes to
  // `staged`. False, the scratch file removed, when any of it fails.
  bool ReadyStaged(std::string* why, FileStamp& staged) {
    const HANDLE file = std::exchange(out, INVALID_HANDLE_VALUE);
    bool done = FlushFileBuffers(file) != 0 || FailBecause(why, SystemReason("flush", scratch));
    done = (CloseHandle(file) != 0 || FailBecause(why, SystemReason("close", scratch))) && done;
    staged = done ? StampNow(scratch) : FileStamp();
    done = done && (staged != FileStamp() || FailBecause(why, SystemReason("open", scratch)));
    if (!done) {
      DeleteFileW(scratch.c_str());
    }
    return done;
  }
};

FileReplacement::FileReplacement(const std::string& path, LinkHandling links)
    : FileReplacement(path, links, std::string_view()) {
  state_->TakePresentFromFile();
}

FileReplacement::FileReplacement(const std::string& path, LinkHandling links,
                                 std::string_view present)
    : state_(new State) {
  State& s = *state_;
  s.in_memory = true;
  s.held = HeldContent(present);
  WalkedName name;
  if (!s.Begin(path, links, name, &s.reason)) {
    return;
  }
  s.target = std::move(name.place->landing);
  s.scratch = s.target + kWideScratchSuffix;
  s.replace_link = links == LinkHandling::kReplaceLink && name.facts.kind == PathKind::kLink;
  if (!s.replace_link) {
    s.old = OpenExisting(s.target, GENERIC_READ);
    if (s.old == INVALID_HANDLE_VALUE && !IsMissingError(GetLastError())) {
      s.failed = !FailBecause(&s.reason, SystemReason("open", s.target));
    }
    s.old_exists = s.old != INVALID_HANDLE_VALUE;
    if (s.old_exists && GetFileType(s.old) != FILE_TYPE_DISK) {
      s.failed = !FailBecause(&s.reason, name.shown + ": not a regular file");
    }
  }
  if (name.facts.kind == PathKind::kMissing && NameTakenUnseen(s.target)) {
    s.failed = !FailBecause(&s.reason, name.shown + kLeadsNowhere);
  }
  s.matches = s.old_exists && !s.failed;
  if (s.old_exists && (AttributesOf(s.target) & FILE_ATTRIBUTE_READONLY) != 0) {
    s.failed = !FailBecause(&s.reason, name.shown + ": read-only");
  }
  if (!s.failed && !s.matches) {
    s.OpenScratch();
  }
}

FileReplacement::~FileReplacement() {
  State& s = *state_;
  if (s.old != INVALID_HANDLE_VALUE) {
    CloseHandle(s.old);
  }
  if (s.out != INVALID_HANDLE_VALUE) {
    CloseHandle(s.out);
    DeleteFileW(s.scratch.c_str());
  }
  delete state_;
}

void FileReplacement::Present(std::string_view window, std::uint64_t offset) {
  state_->Present(window, offset);
}

void FileReplacement::Write(std::string_view bytes) {
  state_->Write(bytes);
}

void FileReplacement::NotReadAgain() {
  state_->NotReadAgain();
}

ReplaceResult FileReplacement::Commit(const FileStamp* expected, std::string* why) {
  State& s = *state_;
  if (const std::optional<ReplaceResult> settled = s.Settle(expected)) {
    if (*settled == ReplaceResult::kFailed) {
      FailBecause(why, s.reason.empty() ? "cannot be replaced" : s.reason);
    }
    return *settled;
  }
  if (const std::optional<ReplaceResult> described = s.CommitDescribed(expected, why)) {
    return *described;
  }
  if (s.old != INVALID_HANDLE_VALUE) {
    CloseHandle(s.old);  // the swap needs the file closed
    s.old = INVALID_HANDLE_VALUE;
  }
  const HANDLE out = s.out;
  s.out = INVALID_HANDLE_VALUE;
  bool done = FlushFileBuffers(out) != 0 || FailBecause(why, SystemReason("flush", s.scratch));
  done = (CloseHandle(out) != 0 || FailBecause(why, SystemReason("close", s.scratch))) && done;
  const bool changed = done && expected != nullptr && StampNow(s.target) != *expected;
  done = done && (changed || !HasCaseTwin(s.target) ||
                  FailBecause(why, Narrow(s.target, CP_UTF8) +
                                       ": another file's name differs from it only in letter "
                                       "case, and Windows may replace either"));
  const bool swapped = done && !changed &&
                       (SwapInto(s.scratch, s.target, s.old_exists, s.replace_link) ||
                        FailBecause(why, SystemReason("replace", s.target)));
  if (!swapped) {
    DeleteFileW(s.scratch.c_str());
    return changed ? ReplaceResult::kChanged : ReplaceResult::kFailed;
  }
  return ReplaceResult::kReplaced;
}

namespace {

// Appends `bytes` to the open file `file`, which the guard allowed, in a single
// write at its end; cut back to its old length when the write fails.
bool AppendThrough(Handle& file, std::string_view bytes, const std::wstring& target,
                   std::string* why) {
  std::uint64_t old_size = 0;
  if (!SizeOf(file, old_size)) {
    return FailBecause(why, SystemReason("size", target));
  }
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(old_size);
  DWORD written = 0;
  const bool whole =
      SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) &&
      WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  if (!whole) {
    FailBecause(why, SystemReason("write", target));
    SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN);
    SetEndOfFile(file.get());
    return false;
  }
  return file.Close() || FailBecause(why, SystemReason("close", target));
}

// What an append and a cut open their file with: the stamp is asked of the
// same handle.
const DWORD kInPlaceAccess = GENERIC_WRITE | FILE_READ_ATTRIBUTES;

// The usual toolbar, a regular file of one name in its held folder that may be
// written, opened once for the look, the stamp and the change: the guard
// judges the facts of the very handle changed, and neither the look nor the
// stamp asks the file's volume (under Wine a round trip each). Nothing when
// the name is anything else.
std::optional<InPlace> OpenUsualInPlace(const std::wstring& native) {
  HeldFolder folder;
  Look look = StartLook(native, folder);
  if (look.at.empty()) {
    return std::nullopt;
  }
  Handle file(CreateFileW(look.at.c_str(), kInPlaceAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // The look tells a regular file on disk from a pipe or a device.
  if (!file.is_open() || !LookAtOpen(file, folder, look, /*identity=*/false) ||
      look.facts.kind != PathKind::kRegular || (look.attributes & FILE_ATTRIBUTE_READONLY) != 0 ||
      look.facts.link_count != 1) {
    return std::nullopt;
  }
  return InPlace{std::move(look.facts), std::move(file), look.at};
}

// Opens the file the guard let `name`'s change (kAppend, kCutTail) land on:
// the one its walk opened, or else opened now through held folders. Nothing,
// with `why`, when the file is read-only, or not the regular file of one name
// the guard saw.
std::optional<InPlace> OpenInPlace(WalkedName& name, std::string* why) {
  WalkedName::Place& place = *name.place;
  if (place.opened) {
    std::optional<InPlace> opened(std::move(place.opened));
    place.opened.reset();
    return opened;
  }
  const std::wstring& target = place.landing;
  const DWORD attributes =
      name.facts.kind == PathKind::kLink ? AttributesOf(target) : place.attributes;
  if (attributes == kNoFile || (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FailBecause(why, name.shown + ": read-only");
    return std::nullopt;
  }
  Handle file(CreateFileW(target.c_str(), kInPlaceAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) {
    FailBecause(why, SystemReason("open", target));
    return std::nullopt;
  }
  if (!IsDiskFile(file) || !SameSingleFile(file, name.facts)) {
    FailBecause(why, name.shown + ": changed while the guard looked at it");
    return std::nullopt;
  }
  return InPlace{name.facts, std::move(file), target};
}

// --- Files held from their look to their change -----------------------------
// A file the run will append to or cut is opened once, for the look in its
// plan, and held until the change is made: shared for reading only, so nobody
// else writes, renames or removes it meanwhile, and the change goes through the
// very handle the guard judged without opening and looking at the file again
// (under a compatibility layer an open and a look cost more than the change);
// the guard is asked again on the facts of that look. Its stamp is still
// compared before the change. Any other change of the run that reaches a held
// file lets it go first (its walk, by the file's index), and
// every message box lets all go: nobody is kept from a toolbar while the user
// reads. Beyond kMostHeldLooks, a look closes its file as before.

constexpr std::size_t kMostHeldLooks = 4096;

struct HeldLook {
  InPlace opened;
  std::uint64_t index = 0;  // the file's index on its volume
};

std::map<std::wstring, HeldLook>& HeldLooks() {
  static std::map<std::wstring, HeldLook> held;
  return held;
}

void HoldLook(const std::wstring& native, InPlace opened, std::uint64_t index) {
  if (HeldLooks().size() < kMostHeldLooks) {
    HeldLooks().erase(native);
    HeldLooks().emplace(native, HeldLook{std::move(opened), index});
  }
}

// The file a look at `native` opened, when it is still held; it is held no
// more.
std::optional<InPlace> TakeHeldLook(const std::wstring& native) {
  const auto held = HeldLooks().find(native);
  if (held == HeldLooks().end()) {
    return std::nullopt;
  }
  InPlace opened = std::move(held->second.opened);
  HeldLooks().erase(held);
  return opened;
}

void LetGoOfHeldLook(std::uint64_t index) {
  std::erase_if(HeldLooks(),
                [index](const auto& held) { return index != 0 && held.second.index == index; });
}

void LetGoOfHeldLooks() {
  HeldLooks().clear();
}

}  // namespace

WalkedName WalkTo(const std::string& path, HostChange change) {
  WalkedName name;
  name.place = std::make_unique<WalkedName::Place>();
  WalkedName::Place& place = *name.place;
  place.native = Native(path);
  place.given_name = path.substr(path.find_last_of("\\/") + 1);
  name.shown = Narrow(place.native, CP_UTF8);
  if (change == HostChange::kAppend || change == HostChange::kCutTail) {
    std::optional<InPlace> opened = HeldLooks().contains(place.native)
                                        ? TakeHeldLook(place.native)
                                        : OpenUsualInPlace(place.native);
    if (opened) {
      place.opened.emplace(std::move(*opened));
      name.facts = place.opened->facts;
      place.landing = place.opened->at;
      return name;
    }
  }
  // A cut not yet flushed holds its file against changes: the change this
  // walk leads to may be to that file (the ways in one open cannot open it and
  // come here). So does a file held from its look to its change.
  FlushCuts();
  Look look = LookAt(place.native);
  LetGoOfHeldLook(look.facts.file);
  name.facts = std::move(look.facts);
  place.attributes = look.attributes;
  place.landing = std::move(look.at);
  place.target = std::move(look.target);
  return name;
}

bool HoldLanding(WalkedName& name) {
  WalkedName::Place& place = *name.place;
  if (name.verdict != GuardVerdict::kThroughLink) {
    return !place.landing.empty();
  }
  // Where the target lies is walked from the host like any folder; the
  // system cannot always tell it, and then nothing is done.
  const HeldFolder folder =
      place.target.empty() ? HeldFolder() : Held().Reach(FolderOf(place.target));
  place.landing = folder.path.empty() || !PathInside(folder.where, name.facts.host)
                      ? L""
                      : folder.path + L"\\" + NameOf(place.target);
  return !place.landing.empty();
}

bool AppendToFileOnDisk(WalkedName& name, std::string_view bytes, std::string* why,
                        const FileStamp* expected) {
  std::optional<InPlace> opened = OpenInPlace(name, why);
  if (!opened) {
    return false;
  }
  if (expected != nullptr && StampOf(opened->file) != *expected) {
    return FailBecause(why, name.shown + ": changed since it was looked at");
  }
  return AppendThrough(opened->file, bytes, opened->at, why);
}

namespace {

// Cuts an open file back to its first `kept` bytes; the file stays open until
// it is flushed with the run's other cuts.
bool Cut(Handle& file, std::uint64_t kept, const std::wstring& at) {
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(kept);
  if (!SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())) {
    return false;
  }
  Unflushed().cuts.push_back({file.Release(), at});
  return true;
}

}  // namespace

FileChange CutFileTailOnDisk(WalkedName& name, std::uint64_t kept, const FileStamp& expected,
                             std::string* why) {
  std::optional<InPlace> opened = OpenInPlace(name, why);
  if (!opened) {
    return FileChange::kFailed;
  }
  if (StampOf(opened->file) != expected || kept > expected.size) {
    return FileChange::kChangedSince;
  }
  if (!Cut(opened->file, kept, opened->at)) {
    FailBecause(why, SystemReason("cut", opened->at));
    return FileChange::kFailed;
  }
  return FileChange::kDone;
}

bool MakeCutsDurable(std::string* why) {
  FlushCuts();
  const std::string failure = std::exchange(Unflushed().failure, std::string());
  return failure.empty() || FailBecause(why, failure);
}

bool RunsArePlanned() {
  return true;
}

FileChange PutStagedInPlaceOnDisk(WalkedName& name, const FileStamp& before,
                                  const FileStamp& staged, std::string* why) {
  const std::wstring& target = name.place->landing;
  const std::wstring scratch = target + kWideScratchSuffix;
  const FileStamp now = StampNow(target);
  if (now != FileStamp() && SameFileAndSize(now, staged)) {
    return FileChange::kDone;  // made already
  }
  if (!SameFileAndSize(StampNow(scratch), staged) || now != before) {
    return FileChange::kChangedSince;
  }
  if (before == FileStamp() && NameTakenUnseen(target)) {
    FailBecause(why, Narrow(target, CP_UTF8) + kLeadsNowhere);
    return FileChange::kChangedSince;
  }
  if (HasCaseTwin(target)) {
    FailBecause(why, Narrow(target, CP_UTF8) +
                         ": another file's name differs from it only in letter case, and "
                         "Windows may replace either");
    return FileChange::kFailed;
  }
  const bool link = name.facts.kind == PathKind::kLink;  // replaced itself
  if (!SwapInto(scratch, target, before != FileStamp(), link)) {
    FailBecause(why, SystemReason("replace", target));
    return FileChange::kFailed;
  }
  return FileChange::kDone;
}

// The journal and every staged file were flushed as they were written, and
// each swap was written through; the cuts are flushed here. An append is not
// flushed one by one: a run killed after it finds it made.
bool MakeHostDurable(std::string* why) {
  return MakeCutsDurable(why);
}

CreateResult CreateFileWithContentOnDisk(WalkedName& name, std::string_view bytes,
                                         std::string* why) {
  const std::wstring& native = name.place->landing;
  const std::wstring scratch = native + kWideScratchSuffix;
  Handle file(CreateFileW(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) {
    FailBecause(why, SystemReason("open", scratch));
    return CreateResult::kFailed;
  }
  if (!IsDiskFile(file)) {
    FailBecause(why, name.shown + ": a device name");
    return CreateResult::kFailed;  // nothing was created
  }
  bool written =
      (WriteAll(file.get(), bytes) || FailBecause(why, SystemReason("write", scratch))) &&
      (FlushFileBuffers(file.get()) != 0 || FailBecause(why, SystemReason("flush", scratch)));
  written = (file.Close() || FailBecause(why, SystemReason("close", scratch))) && written;
  // Without MOVEFILE_REPLACE_EXISTING the name is given only when it is free
  // (and where a link that leads nowhere is hidden, only when none is there).
  if (written && NameTakenUnseen(native)) {
    DeleteFileW(scratch.c_str());
    return CreateResult::kExists;
  }
  if (written && MoveFileExW(scratch.c_str(), native.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return CreateResult::kCreated;
  }
  const DWORD error = GetLastError();
  if (written) {
    FailBecause(why, SystemReason("move", native));
  }
  DeleteFileW(scratch.c_str());
  const bool taken = written && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS);
  return taken ? CreateResult::kExists : CreateResult::kFailed;
}

bool RemoveFileOnDisk(WalkedName& name, std::string* why) {
  const std::wstring& landing = name.place->landing;
  return RemoveWhateverItsAttributes(landing, name.place->attributes) ||
         FailBecause(why, SystemReason("delete", landing));
}

CreateResult CreateFolderOnDisk(WalkedName& name, std::string* why) {
  const std::wstring& landing = name.place->landing;
  if (CreateDirectoryW(landing.c_str(), nullptr)) {
    return CreateResult::kCreated;
  }
  const bool taken = GetLastError() == ERROR_ALREADY_EXISTS;
  FailBecause(why, SystemReason("create folder", landing));
  return taken ? CreateResult::kExists : CreateResult::kFailed;
}

FolderRemoval RemoveEmptyFolderOnDisk(WalkedName& name, std::string* why) {
  const std::wstring& landing = name.place->landing;
  // A folder the run holds cannot be removed: it is let go first.
  Held().LetGo(name.facts.target);
  if (RemoveDirectoryW(landing.c_str())) {
    return FolderRemoval::kRemoved;
  }
  const DWORD error = GetLastError();
  FailBecause(why, SystemReason("remove folder", landing));
  return error == ERROR_DIR_NOT_EMPTY || IsMissingError(error) || error == ERROR_DIRECTORY
             ? FolderRemoval::kKept
             : FolderRemoval::kFailed;
}

PathFacts LookAtPathOnDisk(const std::string& path) {
  return LookAt(Native(path)).facts;
}

ChangeLook LookBeforeChangeOnDisk(WalkedName& name, HostChange change, std::string* why) {
  ChangeLook look;
  look.verdict = name.verdict;
  look.facts = name.facts;
  if (!name.Landed()) {
    return look;
  }
  const WalkedName::Place& place = *name.place;
  if (change == HostChange::kAppend || change == HostChange::kCutTail) {
    if (std::optional<InPlace> opened = OpenInPlace(name, why)) {
      look.landing_usable = look.writable = true;  // a read-only file is no landing here
      look.stamp = StampOf(opened->file);
      HoldLook(place.native, std::move(*opened), look.stamp.file);
    }
  } else if (change == HostChange::kRemove) {
    look.stamp = StampNow(place.landing);
  } else if (change == HostChange::kCreate && look.verdict == GuardVerdict::kAllowed) {
    // What the making of the file would meet: a link that leads nowhere the
    // system hides, a device of that name, a scratch name another program
    // holds.
    if (NameTakenUnseen(place.landing)) {
      look.verdict = GuardVerdict::kTaken;
    } else if (IsWindowsDeviceName(place.given_name)) {
      look.verdict = GuardVerdict::kRefused;
      FailBecause(why, name.shown + ": a device name");
    }
  }
  return look;
}

WalkedName WalkBesideLanding(const WalkedName& name, std::string_view suffix) {
  const std::wstring& at = name.place->landing;
  return WalkBeside(at.empty() ? std::wstring() : at + Widen(suffix));
}

WalkedName WalkToLog(const std::string& path, bool& given_inside_host) {
  WalkedName name;
  name.place = std::make_unique<WalkedName::Place>();
  WalkedName::Place& place = *name.place;
  place.native = Native(path);
  name.shown = Narrow(place.native, CP_UTF8);
  Look look = LookAt(place.native);
  LetGoOfHeldLook(look.facts.file);
  name.facts = std::move(look.facts);
  place.landing = std::move(look.at);
  // As the user wrote it, the log lies inside the host folder when its full
  // path begins with the host folder's.
  given_inside_host = Comparable(place.native).starts_with(Comparable(Held().Host().path + L"\\"));
  return name;
}

bool AppendToLogOnDisk(WalkedName& name, std::string_view bytes, std::string* why, bool whole) {
  const std::wstring& at = name.place->landing;
  // Made only where no name stands: a name the look saw no file behind (a
  // link that leads nowhere) is refused, never followed.
  const bool free = name.facts.kind == PathKind::kMissing;
  Handle file(CreateFileW(at.c_str(), whole ? GENERIC_WRITE : FILE_APPEND_DATA,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          free ? CREATE_NEW : OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.is_open() || !IsDiskFile(file)) {
    return FailBecause(why, SystemReason("open", at));
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info) || info.nNumberOfLinks != 1) {
    return FailBecause(why, name.shown + ": refused: a file with other names");
  }
  if (whole && !SetEndOfFile(file.get())) {  // at its start: emptied
    return FailBecause(why, SystemReason("SetEndOfFile", at));
  }
  const bool written = WriteAll(file.get(), bytes) || FailBecause(why, SystemReason("write"));
  return file.Close() && written;
}

LockTry TryLockOnDisk(WalkedName& name, FoundLockFile found, HostLock& lock, std::string* why) {
  // Never a link (the guard's kLock): deleting it on close would reach its
  // target.
  const std::wstring& native = name.place->landing;
  const bool free = name.facts.kind == PathKind::kMissing;
  // A preview leaves a lock file it found (a stale one) where it is.
  lock.kept = !free && found == FoundLockFile::kKept;
  const DWORD removed_on_close = lock.kept ? 0 : DWORD{FILE_FLAG_DELETE_ON_CLOSE};
  // Opened for this process alone; Windows removes the file when the handle
  // closes, also when the process dies. Made only where no name stands.
  const HANDLE file =
      CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE | (lock.kept ? 0 : DELETE), 0,
                  nullptr, free ? CREATE_NEW : OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | removed_on_close | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    lock.handle = reinterpret_cast<std::intptr_t>(file);
    return LockTry::kLocked;
  }
  const DWORD error = GetLastError();
  if (free && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)) {
    return LockTry::kTakenMeanwhile;
  }
  if (error != ERROR_SHARING_VIOLATION && error != ERROR_FILE_NOT_FOUND) {
    SetLastError(error);
    FailBecause(why, SystemReason("open", native));
    return LockTry::kFailed;
  }
  return LockTry::kBusy;
}

void WaitBeforeLockTry() {
  Sleep(50);
}

void UnlockHostFolder(HostLock& lock) {
  if (lock.handle != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
    lock.handle = -1;
  }
}
