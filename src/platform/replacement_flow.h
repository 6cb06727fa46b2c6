// What FileReplacement decides the same way on every platform: while the new
// content still equals the present one, nothing is written; from the first
// byte that differs, it goes to the scratch file; at the end the content is
// unchanged, changed by another program, or ready to be put in place. The
// platform bodies (platform_posix.cpp, platform_win32.cpp) derive their State
// from ReplacementFlow and give it the file operations it needs:
//
//   bool CompareWithFile(std::string_view bytes)  the file's next bytes equal them
//   bool FileEnded()                               the file has no more bytes
//   bool CreateScratch()                           the scratch file is made, empty
//   bool HasScratch() const
//   bool WriteScratch(std::string_view bytes)
//   FileStamp TargetStamp() const                  the target's stamp now
#ifndef FENRO_PLATFORM_REPLACEMENT_FLOW_H_
#define FENRO_PLATFORM_REPLACEMENT_FLOW_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/platform.h"

// The present content of a file as the caller of FileReplacement holds it in
// memory, compared piece by piece with the new content in place of reading
// the file again.
class HeldContent {
 public:
  explicit HeldContent(std::string_view present = {}) : present_(present) {}

  // Whether `bytes` are the next bytes of the held content; the comparison
  // moves past them only when they are. Bytes that are the held ones
  // themselves are not compared at all.
  bool Continues(std::string_view bytes) {
    const std::string_view next = present_.substr(matched_, bytes.size());
    if (next.size() != bytes.size() || (next.data() != bytes.data() && next != bytes)) {
      return false;
    }
    matched_ += bytes.size();
    return true;
  }

  // Whether the held content ends where the comparison stands.
  bool Ended() const { return matched_ == present_.size(); }

  // The held content up to where the comparison stands.
  std::string_view Matched() const { return present_.substr(0, matched_); }

 private:
  std::string_view present_;
  std::size_t matched_ = 0;  // never past the held content's end
};

template <class Body>
struct ReplacementFlow {
  bool matches = true;     // the new content so far equals the present one
  bool failed = false;     // the new content can no longer be put in place
  bool in_memory = false;  // the present content is the caller's, in `held`
  HeldContent held;

  // Makes the scratch file; with the present content in memory, it first
  // receives the part of the new content that matched.
  void OpenScratch() {
    failed = !body().CreateScratch();
    if (!failed && in_memory) {
      failed = !body().WriteScratch(held.Matched());
    }
  }

  // For a caller that holds no present content: it is read from the file
  // while the new one comes, and the new one goes to the scratch file from the
  // start.
  void TakePresentFromFile() {
    in_memory = false;
    if (!failed && !body().HasScratch()) {
      OpenScratch();
    }
  }

  // Adds `bytes` to the new content.
  void Write(std::string_view bytes) {
    if (matches) {
      matches = in_memory ? held.Continues(bytes) : body().CompareWithFile(bytes);
      if (in_memory && !failed) {
        if (matches) {
          return;  // nothing to write while the content is the same
        }
        OpenScratch();
      }
    }
    if (!failed) {
      failed = !body().WriteScratch(bytes);
    }
  }

  // Ends the new content: kUnchanged, or kChanged when the content was
  // compared in memory and the file is no longer the one `expected`; kFailed
  // when it cannot be put in place; nothing when the scratch file holds it,
  // for the platform to put in place.
  std::optional<ReplaceResult> Settle(const FileStamp* expected) {
    if (matches && (in_memory ? held.Ended() : body().FileEnded())) {
      const bool changed = in_memory && expected != nullptr && body().TargetStamp() != *expected;
      return changed ? ReplaceResult::kChanged : ReplaceResult::kUnchanged;
    }
    if (!failed && !body().HasScratch()) {
      OpenScratch();  // the new content is a shorter part of the old one
    }
    if (failed) {
      return ReplaceResult::kFailed;
    }
    return std::nullopt;
  }

 private:
  Body& body() { return static_cast<Body&>(*this); }
};

#endif  // FENRO_PLATFORM_REPLACEMENT_FLOW_H_
