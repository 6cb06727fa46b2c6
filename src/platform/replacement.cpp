// ReplaceFileContent, StillAsRead and RemoveUnchangedFile, the same on every platform,
// built on the platform's own operations.
#include "platform/platform.h"

ReplaceResult ReplaceFileContent(const std::string& path, std::string_view bytes,
                                 LinkHandling links, const FileStamp* expected, std::string* why) {
  FileReplacement replacement(path, links);
  replacement.Write(bytes);
  return replacement.Commit(expected, why);
}

bool StillAsRead(const std::string& path, const FileStamp& expected, std::string* why) {
  ReadHandle file;
  FileStamp now;
  const ReadResult opened = OpenForReading(path, file, &now, why);
  CloseForReading(file);
  return opened == ReadResult::kRead && now == expected;
}

RemoveResult RemoveUnchangedFile(const std::string& path, const FileStamp& expected,
                                 std::string* why) {
  if (!StillAsRead(path, expected, why)) {
    return RemoveResult::kChanged;
  }
  return RemoveFile(path, why) ? RemoveResult::kRemoved : RemoveResult::kFailed;
}
