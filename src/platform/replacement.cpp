// ReplaceFileContent, the same on every platform: a FileReplacement with one
// write.
#include "platform/platform.h"

ReplaceResult ReplaceFileContent(const std::string& path, std::string_view bytes,
                                 LinkHandling links, const FileStamp* expected, std::string* why) {
  FileReplacement replacement(path, links);
  replacement.Write(bytes);
  return replacement.Commit(expected, why);
}
