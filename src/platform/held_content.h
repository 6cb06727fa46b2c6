// The present content of a file as the caller of FileReplacement holds it in
// memory, compared piece by piece with the new content: both platform bodies
// of FileReplacement use it in place of reading the file again.
#ifndef FENRO_PLATFORM_HELD_CONTENT_H_
#define FENRO_PLATFORM_HELD_CONTENT_H_

#include <cstddef>
#include <string_view>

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

#endif  // FENRO_PLATFORM_HELD_CONTENT_H_
