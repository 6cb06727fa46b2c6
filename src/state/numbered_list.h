// NumberedList: an ordered, growable list of texts addressed from 1.
//
// Entry 0 always holds the placeholder "IndexZeroNotUsed" (until the list is
// emptied), so the k-th appended text has index k. Entries are only appended;
// nothing inserts, replaces, removes or sorts single entries. The list keeps
// its own copy of every text appended.
#ifndef FENRO_STATE_NUMBERED_LIST_H_
#define FENRO_STATE_NUMBERED_LIST_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

class NumberedList {
 public:
  // A new list holds the one placeholder entry at index 0.
  NumberedList();

  // Adds a copy of `text` at the end; its index is the entry count before.
  void Append(std::string_view text);

  // Guarded access. Throws std::out_of_range when `index`, taken as an
  // unsigned number, is not below the entry count (a negative index included).
  // The text stays valid until the list is emptied.
  std::string_view At(std::int32_t index) const;

  // Unguarded access. REQUIRES: 0 <= index <= HighestIndex().
  std::string_view operator[](std::int32_t index) const;

  // Removes every entry, the placeholder included, and releases the storage.
  void Empty();

  // Entry count minus 1: the highest valid index (-1 once emptied).
  std::int32_t HighestIndex() const;

 private:
  std::deque<std::string> entries_;  // appending moves no entry
};

#endif  // FENRO_STATE_NUMBERED_LIST_H_
