// NumberedList: an ordered, growable list of texts addressed from 1.
//
// Entry 0 always holds the placeholder "IndexZeroNotUsed" (until the list is
// emptied), so the k-th appended text has index k. Entries are only appended
// or replaced in place; nothing inserts, removes or sorts single entries.
#ifndef FENRO_STATE_NUMBERED_LIST_H_
#define FENRO_STATE_NUMBERED_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

class NumberedList {
 public:
  // A new list holds the one placeholder entry at index 0.
  NumberedList();

  // Adds a copy of `text` at the end; its index is the entry count before.
  void Append(const std::string& text);
  void Append(std::string&& text);

  // Guarded access. Throws std::out_of_range when `index`, taken as an
  // unsigned number, is not below the entry count (a negative index included).
  std::string& At(std::int32_t index);
  const std::string& At(std::int32_t index) const;

  // Unguarded access. REQUIRES: 0 <= index <= HighestIndex().
  std::string& operator[](std::int32_t index);
  const std::string& operator[](std::int32_t index) const;

  // Makes room for `count` entries in all, so that appending up to there never
  // moves the entries. Only a hint: when that much memory cannot be had, the
  // list grows as it goes. Changes no entry.
  void Reserve(std::uint64_t count);

  // Removes every entry, the placeholder included, and releases the storage.
  void Empty();

  // Entry count minus 1: the highest valid index (-1 once emptied).
  std::int32_t HighestIndex() const;

 private:
  std::vector<std::string> entries_;
};

#endif  // FENRO_STATE_NUMBERED_LIST_H_
