/*
 * Keeps the texts in a deque whose entry 0 is a placeholder, so appended texts get indexes from 1;
 * At checks the range and throws, while operator[] only asserts.
 */
#include "state/numbered_list.h"

#include <cassert>
#include <stdexcept>

namespace {

const char kPlaceholder[] = "IndexZeroNotUsed";

}  // namespace

NumberedList::NumberedList() {
  Append(kPlaceholder);
}

void NumberedList::Append(std::string_view text) {
  entries_.emplace_back(text);
}

std::string_view NumberedList::At(std::int32_t index) const {
  // The cast makes a negative index, such as -1, a very large number, so this one comparison
  // rejects it as well.
  const auto position = static_cast<std::uint32_t>(index);
  if (position >= entries_.size()) {
    throw std::out_of_range("NumberedList index " + std::to_string(index) + " out of range");
  }
  return (*this)[index];
}

std::string_view NumberedList::operator[](std::int32_t index) const {
  assert(index >= 0 && index <= HighestIndex());
  return entries_[static_cast<std::size_t>(index)];
}

void NumberedList::Empty() {
  // Swapping with a new deque releases the storage itself; HighestIndex then gives -1.
  std::deque<std::string>().swap(entries_);
}

std::int32_t NumberedList::HighestIndex() const {
  return static_cast<std::int32_t>(entries_.size()) - 1;
}
