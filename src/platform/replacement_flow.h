// What FileReplacement decides the same way on every platform: while the new
// content still equals the present one, nothing is written; from the first
// byte that differs, it goes to the scratch file; at the end the content is
// unchanged, changed by another program, or ready to be put in place. While
// changes are described (a preview, a plan), the flow holds the new content
// or has it staged, and describes the replacement in place of making it: the
// bodies never ask. The platform bodies (platform_posix.cpp,
// platform_win32.cpp) derive their State from ReplacementFlow and give it the
// file operations it needs:
//
//   bool CompareWithFile(std::string_view bytes)  the file's next bytes equal them
//   bool FileEnded()                               the file has no more bytes
//   bool CreateScratch()                           the scratch file is made, empty
//   bool HasScratch() const
//   bool WriteScratch(std::string_view bytes)
//   bool CopyPresent(std::uint64_t length)         the file's first bytes go to
//                                                  the scratch file (by AddToScratch,
//                                                  or beside it where InKernelCopy)
//   WalkedName WalkToStale()                       the scratch name, looked at in
//                                                  the folder held
//   FileStamp TargetStamp() const                  the target's stamp now
//   FileStamp NameStamp() const                    the stamp of the name replaced
//   bool ReadyStaged(std::string* why, FileStamp& staged)
//                                                  the scratch file made durable and
//                                                  closed, to be put in place later
//   void DropScratch()                             the scratch file removed
//   bool MaySwapLater(std::string* why)            nothing holds the target against
//                                                  being replaced later
#ifndef FENRO_PLATFORM_REPLACEMENT_FLOW_H_
#define FENRO_PLATFORM_REPLACEMENT_FLOW_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/described_changes.h"
#include "platform/disk.h"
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
  bool matches = true;           // the new content so far equals the present one
  bool failed = false;           // the new content can no longer be put in place
  bool in_memory = false;        // the present content is the caller's, in `held`
  bool stale_looked_at = false;  // at the scratch name, for a stopped run's file
  HeldContent held;
  DescribedReplacement described;  // while changes are described only

  // Starts the replacement of `path`: true, with the name the guard lets it
  // land on in `name`, when the file on disk is to be looked at; false when
  // it is not: a new file in a folder the described run is to make, or a
  // name the guard refuses (failed then, the reason in `why`).
  bool Begin(const std::string& path, LinkHandling links, WalkedName& name, std::string* why) {
    if (described.Begin(path)) {
      matches = false;
      return false;
    }
    name = AskGuard(path,
                    links == LinkHandling::kKeepLink ? HostChange::kReplaceThroughLink
                                                     : HostChange::kReplaceName,
                    why);
    if (!name.Landed()) {
      failed = true;
      matches = false;
      return false;
    }
    described.NoteGuarded(name.facts, name.verdict);
    return true;
  }

  // For a file the run does not read again (FileReplacement::NotReadAgain).
  void NotReadAgain() { described.holds_bytes = false; }

  // Whether the scratch file is a file (made, or staged for a plan), not only
  // described.
  bool ScratchIsAFile() const { return !described.on || described.staged; }

  // Whether the present bytes go to the scratch file alone, so that the body
  // may copy them without reading them (in the kernel).
  bool InKernelCopy() const {
    return !described.on || (described.staged && !described.holds_bytes);
  }

  // Adds `bytes` to the new content: to what is described, to the file.
  bool AddToScratch(std::string_view bytes) {
    if (described.on) {
      described.Add(bytes);
      if (!described.staged) {
        return true;
      }
    }
    return body().WriteScratch(bytes);
  }

  bool ScratchMade() const {
    return ScratchIsAFile() ? body_const().HasScratch() : described.has_scratch;
  }

  // A scratch file a stopped run left goes, where the scratch is a file, when
  // the replacement first needs its own or commits (one dropped unused
  // touches nothing), as the guard lets a name go: a link in its place that
  // cannot be removed by itself stays, and no scratch file is made there.
  void RemoveStaleScratchFile() {
    if (!ScratchIsAFile() || std::exchange(stale_looked_at, true)) {
      return;
    }
    WalkedName stale = body().WalkToStale();
    Judge(stale, HostChange::kRemove, nullptr);
    if (stale.Landed()) {
      static_cast<void>(RemoveFileOnDisk(stale, nullptr));
    }
  }

  // Makes the scratch file; with the present content in memory, it first
  // receives the part of the new content that matched: from the file what
  // lies before the window held, from memory the rest.
  void OpenScratch() {
    if (ScratchIsAFile()) {
      RemoveStaleScratchFile();
      failed = !body().CreateScratch();
    } else {
      described.has_scratch = true;
    }
    if (!failed && in_memory) {
      failed = !CopyPresentToScratch(held.MatchedBeforeWindow()) ||
               !AddToScratch(held.MatchedInWindow());
    }
  }

  // The file's first `length` bytes to the new content; nothing where the
  // content is described and not held.
  bool CopyPresentToScratch(std::uint64_t length) {
    return (!ScratchIsAFile() && !described.holds_bytes) || body().CopyPresent(length);
  }

  // The next window of the present content, for a caller that holds it a
  // window at a time.
  void Present(std::string_view window, std::uint64_t offset) { held.Slide(window, offset); }

  // For a caller that holds no present content: it is read from the file
  // while the new one comes, and the new one goes to the scratch file from the
  // start.
  void TakePresentFromFile() {
    in_memory = false;
    if (!failed && !ScratchMade()) {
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
      failed = !AddToScratch(bytes);
    }
  }

  // Ends the new content: kUnchanged, or kChanged when the content was
  // compared in memory and the file is no longer the one `expected`; kFailed
  // when it cannot be put in place; nothing when the scratch file holds it,
  // for the platform to put in place.
  std::optional<ReplaceResult> Settle(const FileStamp* expected) {
    RemoveStaleScratchFile();
    if (matches && (in_memory ? held.Ended() : body().FileEnded())) {
      const bool changed = in_memory && expected != nullptr && body().TargetStamp() != *expected;
      if (!changed && described.on && !in_memory) {
        described.DescribeUnchanged();  // compared with the file on disk
      }
      return changed ? ReplaceResult::kChanged : ReplaceResult::kUnchanged;
    }
    if (!failed && !ScratchMade()) {
      OpenScratch();  // the new content is a shorter part of the old one
    }
    if (failed) {
      return ReplaceResult::kFailed;
    }
    return std::nullopt;
  }

  // While changes are described: the replacement described in place of made,
  // its content staged (made durable before the file is looked at, as it is
  // before a rename) where the run plans its changes; nothing otherwise, for
  // the body to put the scratch file in place.
  std::optional<ReplaceResult> CommitDescribed(const FileStamp* expected, std::string* why) {
    if (!described.on) {
      return std::nullopt;
    }
    if (described.staged && !body().ReadyStaged(why, described.staged_file.emplace())) {
      return ReplaceResult::kFailed;
    }
    if (expected != nullptr && body().TargetStamp() != *expected) {
      if (described.staged) {
        body().DropScratch();
      }
      return ReplaceResult::kChanged;
    }
    if (described.staged && !body().MaySwapLater(why)) {
      body().DropScratch();
      return ReplaceResult::kFailed;
    }
    described.before = body().NameStamp();
    described.Describe();
    return ReplaceResult::kReplaced;
  }

 private:
  Body& body() { return static_cast<Body&>(*this); }
  const Body& body_const() const { return static_cast<const Body&>(*this); }
};

#endif  // FENRO_PLATFORM_REPLACEMENT_FLOW_H_
