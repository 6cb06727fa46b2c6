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
//   bool CopyPresent(std::uint64_t length)         the file's first bytes go to
//                                                  the scratch file
//   FileStamp TargetStamp() const                  the target's stamp now
#ifndef FENRO_PLATFORM_REPLACEMENT_FLOW_H_
#define FENRO_PLATFORM_REPLACEMENT_FLOW_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"

// The present content of a file as the caller of FileReplacement holds it in
// memory, compared piece by piece with the new content in place of reading
// the file again: whole, or a window of it at a time (`offset` bytes into the
// file), which the caller moves on as it reads the file.
class HeldContent {
 public:
  explicit HeldContent(std::string_view present = {}) : present_(present) {}

  // Whether `bytes` are the next bytes of the present content, which must
  // lie in the window; the comparison moves past them only when they are.
  // Bytes that are the held ones themselves are not compared at all.
  bool Continues(std::string_view bytes) {
    if (matched_ < offset_) {
      return false;  // the bytes before the window were not all matched
    }
    const std::string_view next = present_.substr(matched_ - offset_, bytes.size());
    if (next.size() != bytes.size() || (next.data() != bytes.data() && next != bytes)) {
      return false;
    }
    matched_ += bytes.size();
    return true;
  }

  // Holds the window `window` of the present content, `offset` bytes into it,
  // in place of the one before.
  void Slide(std::string_view window, std::uint64_t offset) {
    present_ = window;
    offset_ = offset;
  }

  // Whether the present content ends where the comparison stands: the window
  // held is its last.
  bool Ended() const { return matched_ == offset_ + present_.size(); }

  // How much of the present content matched that lies before the window, in
  // the file only, and the part matched within the window.
  std::uint64_t MatchedBeforeWindow() const { return std::min(matched_, offset_); }
  std::string_view MatchedInWindow() const {
    return matched_ <= offset_ ? std::string_view() : present_.substr(0, matched_ - offset_);
  }

 private:
  std::string_view present_;
  std::uint64_t offset_ = 0;   // where the window begins in the present content
  std::uint64_t matched_ = 0;  // never past the window's end
};

template <class Body>
struct ReplacementFlow {
  bool matches = true;     // the new content so far equals the present one
  bool failed = false;     // the new content can no longer be put in place
  bool in_memory = false;  // the present content is the caller's, in `held`
  HeldContent held;

  // Makes the scratch file; with the present content in memory, it first
  // receives the part of the new content that matched: from the file what
  // lies before the window held, from memory the rest.
  void OpenScratch() {
    failed = !body().CreateScratch();
    if (!failed && in_memory) {
      failed = !body().CopyPresent(held.MatchedBeforeWindow()) ||
               !body().WriteScratch(held.MatchedInWindow());
    }
  }

  // The next window of the present content, for a caller that holds it a
  // window at a time.
  void Present(std::string_view window, std::uint64_t offset) { held.Slide(window, offset); }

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
