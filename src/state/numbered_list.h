// NumberedList: an ordered, growable list of texts addressed from 1.
//
// Entry 0 always holds the placeholder "IndexZeroNotUsed" (until the list is
// emptied), so the k-th appended text has index k. Entries are only appended
// or replaced in place; nothing inserts, removes or sorts single entries.
//
// A list keeps its own copy of every text appended or put in place. Besides,
// a list may share one large text (a whole file read into memory) and hold
// parts of it as entries without copying them: a registry of a million lines
// then costs one buffer and eight bytes per entry.
#ifndef FENRO_STATE_NUMBERED_LIST_H_
#define FENRO_STATE_NUMBERED_LIST_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// Hands out large arrays in the memory whole files are read into (large pages
// where the system offers them), so that the million entries of a large
// registry cost few page faults; small ones come from the usual heap.
template <class T>
struct FileMemoryAllocator {
  using value_type = T;
  static constexpr std::size_t kSmallestInFileMemory = std::size_t{1} << 20;  // bytes

  FileMemoryAllocator() = default;
  template <class U>
  explicit FileMemoryAllocator(const FileMemoryAllocator<U>& /*other*/) {}

  T* allocate(std::size_t count) {
    if (count * sizeof(T) < kSmallestInFileMemory) {
      return std::allocator<T>().allocate(count);
    }
    char* const block = ReserveFileMemory(count * sizeof(T));
    if (block == nullptr) {
      throw std::bad_alloc();
    }
    return reinterpret_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t count) {
    if (count * sizeof(T) < kSmallestInFileMemory) {
      std::allocator<T>().deallocate(block, count);
    } else {
      ReleaseFileMemory(reinterpret_cast<char*>(block), count * sizeof(T));
    }
  }
  bool operator==(const FileMemoryAllocator&) const = default;
};

class NumberedList {
 public:
  // A new list holds the one placeholder entry at index 0.
  NumberedList();

  // Adds a copy of `text` at the end; its index is the entry count before.
  void Append(std::string_view text);

  // Shares `text` with the list: `owner` keeps it alive as long as the list
  // holds it. Parts of it can then be appended without a copy.
  // REQUIRES: the list holds no part of a text shared before.
  void Share(std::string_view text, std::shared_ptr<const void> owner);

  // The text shared with Share; empty when none is.
  std::string_view SharedText() const { return shared_; }

  // Adds `part` at the end without copying it. REQUIRES: `part` lies inside
  // the text shared with Share. A very long part is copied after all.
  void AppendPart(std::string_view part);

  // Puts a copy of `text` in the place of entry `index`, guarded as At is.
  void Replace(std::int32_t index, std::string_view text);

  // Guarded access. Throws std::out_of_range when `index`, taken as an
  // unsigned number, is not below the entry count (a negative index included).
  // The text stays valid until the entry is replaced or the list emptied.
  std::string_view At(std::int32_t index) const;

  // Unguarded access. REQUIRES: 0 <= index <= HighestIndex().
  std::string_view operator[](std::int32_t index) const;

  // Makes room for `count` entries in all, so that appending up to there never
  // moves the entries. Only a hint: when that much memory cannot be had, the
  // list grows as it goes. Changes no entry.
  void Reserve(std::uint64_t count);

  // Removes every entry, the placeholder included, and releases the storage.
  void Empty();

  // Entry count minus 1: the highest valid index (-1 once emptied).
  std::int32_t HighestIndex() const;

 private:
  // Each entry a part of shared_ or a kept_ text.
  std::vector<std::uint64_t, FileMemoryAllocator<std::uint64_t>> entries_;
  std::deque<std::string> kept_;  // the list's own texts; never move
  std::string_view shared_;
  std::shared_ptr<const void> shared_owner_;
};

#endif  // FENRO_STATE_NUMBERED_LIST_H_
