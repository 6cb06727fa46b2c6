// Windows bodies of the platform seam: message boxes, and files through the
// Win32 API. Paths are the installer's own, backslashes and all. GetLastError
// is read here and nowhere else.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/replacement_flow.h"

namespace {

// Reads and writes go in pieces of at most this size.
const DWORD kChunk = DWORD{1} << 20;

const char kScratchSuffix[] = ".fenro-scratch";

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

DWORD AttributesOf(const std::string& path) {
  return GetFileAttributesA(path.c_str());
}

bool IsMissingError(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A file on disk, not a device, pipe or console.
bool IsDiskFile(const Handle& file) {
  return GetFileType(file.get()) == FILE_TYPE_DISK;
}

HANDLE OpenExisting(const std::string& path, DWORD access) {
  return CreateFileA(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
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
HANDLE OpenFolder(const std::string& path) {
  return CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The path an open handle leads to, every link followed, in the form "X:\..."
// or "\\?\UNC\..."; empty when it cannot be told.
std::string FinalPathOf(const Handle& handle) {
  std::array<char, 32768> buffer;
  const DWORD length =
      GetFinalPathNameByHandleA(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  if (length == 0 || length >= buffer.size()) {
    return "";
  }
  std::string path(buffer.data(), length);
  const bool drive_path = path.size() > 6 && path.compare(0, 4, "\\\\?\\") == 0 && path[5] == ':';
  return drive_path ? path.substr(4) : path;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

// A final path in the comparable form of PathFacts: '/' between parts, lower
// case, as the file system ignores letter case.
std::string Comparable(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return Lower(path);
}

std::string FolderOf(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  if (separator == std::string::npos) {
    return ".";
  }
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

std::string NameOf(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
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
bool LinkTrusted(const std::string& path) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  const Handle link(CreateFileA(path.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  const Handle target(
      CreateFileA(path.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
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

// What is at `path`, and in `target_path` the final path of the file it leads
// to, in the platform's own form. A link is a reparse point, or, where the
// host system's links show none (a compatibility layer), a file whose final
// path differs from its folder's final path and its name; only a reparse
// point can be removed without touching what it leads to.
PathFacts Look(const std::string& path, std::string& target_path) {
  PathFacts facts;
  facts.ignores_case = true;
  const Handle host(OpenFolder("."));
  facts.host = Comparable(host.is_open() ? FinalPathOf(host) : "");
  const Handle folder(OpenFolder(FolderOf(path)));
  const std::string folder_path = folder.is_open() ? FinalPathOf(folder) : "";
  facts.folder = Comparable(folder_path);
  facts.name = NameOf(path);
  target_path.clear();
  const Handle own(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION own_info;
  if (facts.folder.empty() || !own.is_open() || !GetFileInformationByHandle(own.get(), &own_info)) {
    return facts;
  }
  const bool reparse_point = (own_info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const Handle target(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  const bool reached = target.is_open() && GetFileInformationByHandle(target.get(), &info);
  target_path = reached ? FinalPathOf(target) : "";
  facts.target = Comparable(target_path);
  const bool moved = reached && facts.target != facts.folder + "/" + Lower(facts.name);
  facts.kind = reparse_point || moved ? PathKind::kLink : KindOf(own_info.dwFileAttributes, own);
  facts.removes_link_only = reparse_point;
  facts.link_trusted = facts.kind == PathKind::kLink && LinkTrusted(path);
  if (!reached) {
    return facts;
  }
  facts.target_kind = KindOf(info.dwFileAttributes, target);
  facts.device = info.dwVolumeSerialNumber;
  facts.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  facts.link_count = info.nNumberOfLinks;
  return facts;
}

// Where the guard lets a change land: the path itself, or the final path of
// the file a link leads to; empty when the guard refuses it.
std::string Landing(const std::string& path, HostChange change, PathFacts* looked = nullptr) {
  std::string target_path;
  const PathFacts facts = Look(path, target_path);
  if (looked != nullptr) {
    *looked = facts;
  }
  switch (GuardHostChange(facts, change)) {
    case GuardVerdict::kThroughLink:
      return target_path;
    case GuardVerdict::kAllowed:
      return path;
    case GuardVerdict::kTaken:
    case GuardVerdict::kRefused:
      break;
  }
  return "";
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

FileStamp StampOf(const Handle& file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) {
    return {};
  }
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  FILE_BASIC_INFO basic = {};
  GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic);
  return {info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
          join(info.nFileSizeHigh, info.nFileSizeLow),
          static_cast<std::int64_t>(
              join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
          static_cast<std::int64_t>(basic.ChangeTime.QuadPart)};
}

// The stamp of the file at `path` now; all zeros when it is missing.
FileStamp StampNow(const std::string& path) {
  const Handle file(OpenExisting(path, 0));
  return file.is_open() ? StampOf(file) : FileStamp{};
}

// Removes a file, clearing its read-only attribute first; the attribute is
// put back when the file stays.
bool RemoveWhateverItsAttributes(const std::string& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  if (DeleteFileA(path.c_str())) {
    return true;
  }
  SetFileAttributesA(path.c_str(), attributes);
  return false;
}

// A scratch file only this program makes, left by an interrupted run: its
// name is removed as the guard allows (a link that cannot be removed by
// itself stays, and the scratch file then cannot be made).
void RemoveStaleScratch(const std::string& scratch) {
  const std::string landing = Landing(scratch, HostChange::kRemove);
  if (!landing.empty()) {
    RemoveWhateverItsAttributes(landing, AttributesOf(landing));
  }
}

// ReplaceFileA keeps the attributes and access rights of the file it replaces.
// A sharing violation is tried again for a bounded while. A link that is to be
// replaced itself is removed first, so that nothing is written through it.
bool SwapInto(const std::string& scratch, const std::string& path, bool path_exists,
              bool replace_link) {
  if (replace_link) {
    return DeleteFileA(path.c_str()) &&
           MoveFileExA(scratch.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!path_exists) {
    return MoveFileExA(scratch.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  }
  for (int attempt = 1;; ++attempt) {
    if (ReplaceFileA(path.c_str(), scratch.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr)) {
      return true;
    }
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (!held) {
      return MoveFileExA(scratch.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (attempt == kSwapAttempts) {
      return false;
    }
    Sleep(kSwapPauseMs);
  }
}

}  // namespace

void ShowMessage(const std::string& text, const std::string& caption) {
  MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

ReadResult OpenForReading(const std::string& path, ReadHandle& file, FileStamp* stamp) {
  const HANDLE opened = OpenExisting(path, GENERIC_READ);
  if (opened == INVALID_HANDLE_VALUE) {
    if (IsMissingError(GetLastError())) {
      return ReadResult::kMissing;
    }
    const DWORD attributes = AttributesOf(path);
    return attributes != kNoFile && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? ReadResult::kNotAFile
               : ReadResult::kFailed;
  }
  Handle held(opened);
  if (!IsDiskFile(held)) {
    return ReadResult::kNotAFile;
  }
  if (stamp != nullptr) {
    *stamp = StampOf(held);
  }
  file.handle = reinterpret_cast<std::intptr_t>(held.Release());
  return ReadResult::kRead;
}

std::int64_t ReadPiece(const ReadHandle& file, char* into, std::size_t size) {
  // A disk file gives fewer bytes than asked only where it ends; the loop
  // covers the most one read may move.
  std::size_t done = 0;
  while (done < size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, kChunk));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file.handle), into + done, want, &got, nullptr)) {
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

void CloseForReading(ReadHandle& file) {
  if (file.handle != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    file.handle = -1;
  }
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  const std::string pattern = (folder == "." ? std::string() : folder + "\\") + "*";
  WIN32_FIND_DATAA data;
  const HANDLE find =
      FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // No such folder, or not a folder, or a folder without entries (the error
    // for a path through a file differs between Windows versions).
    const DWORD error = GetLastError();
    const DWORD attributes = AttributesOf(folder);
    return attributes == kNoFile || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
           error == ERROR_FILE_NOT_FOUND;
  }
  do {
    const std::string name = data.cFileName;
    const bool hidden =
        (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    if (name != "." && name != ".." && !hidden) {
      entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    }
  } while (FindNextFileA(find, &data));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  return complete;
}

struct FileReplacement::State : ReplacementFlow<FileReplacement::State> {
  std::string target;   // where the content lands, links resolved as asked
  std::string scratch;  // the scratch file beside it
  bool replace_link = false;
  HANDLE old = INVALID_HANDLE_VALUE;  // the present content, while it still matches
  bool old_exists = false;
  HANDLE out = INVALID_HANDLE_VALUE;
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
    out = CreateFileA(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    return out != INVALID_HANDLE_VALUE;
  }
  bool HasScratch() const { return out != INVALID_HANDLE_VALUE; }
  bool WriteScratch(std::string_view bytes) { return WriteAll(out, bytes); }
  FileStamp TargetStamp() const { return StampNow(target); }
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
  PathFacts facts;
  s.target = Landing(
      path,
      links == LinkHandling::kKeepLink ? HostChange::kReplaceThroughLink : HostChange::kReplaceName,
      &facts);
  if (s.target.empty()) {
    s.failed = true;
    s.matches = false;
    return;
  }
  s.scratch = s.target + kScratchSuffix;
  RemoveStaleScratch(s.scratch);
  s.replace_link = links == LinkHandling::kReplaceLink && facts.kind == PathKind::kLink;
  if (!s.replace_link) {
    s.old = OpenExisting(s.target, GENERIC_READ);
    s.failed = s.old == INVALID_HANDLE_VALUE && !IsMissingError(GetLastError());
    s.old_exists = s.old != INVALID_HANDLE_VALUE;
    s.failed = s.failed || (s.old_exists && GetFileType(s.old) != FILE_TYPE_DISK);
  }
  s.matches = s.old_exists && !s.failed;
  s.failed = s.failed || (s.old_exists && (AttributesOf(s.target) & FILE_ATTRIBUTE_READONLY) != 0);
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
    DeleteFileA(s.scratch.c_str());
  }
  delete state_;
}

void FileReplacement::Write(std::string_view bytes) {
  state_->Write(bytes);
}

ReplaceResult FileReplacement::Commit(const FileStamp* expected) {
  State& s = *state_;
  if (const std::optional<ReplaceResult> settled = s.Settle(expected)) {
    return *settled;
  }
  if (s.old != INVALID_HANDLE_VALUE) {
    CloseHandle(s.old);  // the swap needs the file closed
    s.old = INVALID_HANDLE_VALUE;
  }
  const HANDLE out = s.out;
  s.out = INVALID_HANDLE_VALUE;
  bool done = FlushFileBuffers(out) != 0;
  done = CloseHandle(out) != 0 && done;
  const bool changed = done && expected != nullptr && StampNow(s.target) != *expected;
  if (!done || changed || !SwapInto(s.scratch, s.target, s.old_exists, s.replace_link)) {
    DeleteFileA(s.scratch.c_str());
    return changed ? ReplaceResult::kChanged : ReplaceResult::kFailed;
  }
  return ReplaceResult::kReplaced;
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  PathFacts facts;
  const std::string target = Landing(path, HostChange::kAppend, &facts);
  const DWORD attributes = target.empty() ? kNoFile : AttributesOf(target);
  if (attributes == kNoFile || (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return false;
  }
  Handle file(CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  std::uint64_t old_size = 0;
  if (!file.is_open() || !IsDiskFile(file) || !SameSingleFile(file, facts) ||
      !SizeOf(file, old_size)) {
    return false;
  }
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(old_size);
  DWORD written = 0;
  const bool whole =
      SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) &&
      WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  if (!whole) {
    SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN);
    SetEndOfFile(file.get());
    return false;
  }
  return file.Close();
}

CreateResult CreateFileWithContent(const std::string& path, std::string_view bytes) {
  std::string target_path;
  const GuardVerdict verdict = GuardHostChange(Look(path, target_path), HostChange::kCreate);
  if (verdict != GuardVerdict::kAllowed) {
    return verdict == GuardVerdict::kTaken ? CreateResult::kExists : CreateResult::kFailed;
  }
  const std::string scratch = path + kScratchSuffix;
  RemoveStaleScratch(scratch);
  Handle file(CreateFileA(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) {
    return CreateResult::kFailed;
  }
  if (!IsDiskFile(file)) {
    return CreateResult::kFailed;  // a device name: nothing was created
  }
  bool written = WriteAll(file.get(), bytes) && FlushFileBuffers(file.get()) != 0;
  written = file.Close() && written;
  // Without MOVEFILE_REPLACE_EXISTING the name is given only when it is free.
  if (written && MoveFileExA(scratch.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return CreateResult::kCreated;
  }
  const DWORD error = GetLastError();
  DeleteFileA(scratch.c_str());
  const bool taken = written && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS);
  return taken ? CreateResult::kExists : CreateResult::kFailed;
}

bool RemoveFile(const std::string& path) {
  const std::string landing = Landing(path, HostChange::kRemove);
  return !landing.empty() && RemoveWhateverItsAttributes(landing, AttributesOf(landing));
}

PathFacts LookAtPath(const std::string& path) {
  std::string target_path;
  return Look(path, target_path);
}

bool AppendToLog(const std::string& path, std::string_view bytes) {
  const PathFacts facts = LookAtPath(path);
  if (!MayWriteLog(path, facts)) {
    return false;
  }
  Handle file(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.is_open() || !IsDiskFile(file)) {
    return false;
  }
  const bool written = WriteAll(file.get(), bytes);
  return file.Close() && written;
}

LockResult LockHostFolder(const std::string& path, int wait_seconds, HostLock& lock) {
  if (Landing(path, HostChange::kLock).empty()) {
    return LockResult::kFailed;  // never a link: deleting it on close would reach its target
  }
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_seconds) * 1000;
  while (true) {
    // Opened for this process alone; Windows removes the file when the handle
    // closes, also when the process dies.
    const HANDLE file = CreateFileA(
        path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      lock.handle = reinterpret_cast<std::intptr_t>(file);
      return LockResult::kLocked;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) {
      return LockResult::kFailed;
    }
    if (GetTickCount64() >= deadline) {
      return LockResult::kBusy;
    }
    Sleep(50);
  }
}

void UnlockHostFolder(HostLock& lock) {
  if (lock.handle != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
    lock.handle = -1;
  }
}
