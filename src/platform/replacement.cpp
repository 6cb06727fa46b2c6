// ReplaceFileContent, ReadFileAsItIs, StillAsRead and RemoveUnchangedFile, the
// same on every platform, built on the platform's own operations.
#include "platform/platform.h"

ReplaceResult ReplaceFileContent(const std::string& path, std::string_view bytes,
                                 LinkHandling links, const FileStamp* expected, std::string* why) {
  // Write compares the new bytes and stages them, and Commit decides the outcome against
  // `expected`.
  FileReplacement replacement(path, links);
  replacement.Write(bytes);
  return replacement.Commit(expected, why);
}

bool ReadFileAsItIs(const std::string& path, std::string& bytes, std::string* why) {
  bytes.clear();
  ReadHandle file;
  if (OpenForReading(path, file, nullptr, why) != ReadResult::kRead) {
    return false;
  }
  // ReadPiece gives a positive count per piece, 0 at the end of the file, and anything else on
  // failure.
  char piece[65536];
  std::int64_t got = 0;
  while ((got = ReadPiece(file, piece, sizeof piece, why)) > 0) {
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  CloseForReading(file);
  // True only when the loop stopped at the end of the file; on a failed read, `bytes` keeps what
  // came before it.
  return got == 0;
}

bool StillAsRead(const std::string& path, const FileStamp& expected, std::string* why) {
  ReadHandle file;
  FileStamp now;
  const ReadResult opened = OpenForReading(path, file, &now, why);
  // Only the stamp taken while opening matters; the file is closed at once.
  CloseForReading(file);
  return opened == ReadResult::kRead && now == expected;
}

RemoveResult RemoveUnchangedFile(const std::string& path, const FileStamp& expected,
                                 std::string* why) {
  // A file that is missing or cannot be opened also counts as changed, so it is never removed.
  if (!StillAsRead(path, expected, why)) {
    return RemoveResult::kChanged;
  }
  return RemoveFile(path, why) ? RemoveResult::kRemoved : RemoveResult::kFailed;
}
