#include "state/numbered_list.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <stdexcept>
#include <utility>

namespace {
const char kPlaceholder[] = "IndexZeroNotUsed";
}  // namespace

NumberedList::NumberedList() : entries_{kPlaceholder} {}

void NumberedList::Append(const std::string& text) {
  entries_.push_back(text);
}

void NumberedList::Append(std::string&& text) {
  entries_.push_back(std::move(text));
}

std::string& NumberedList::At(std::int32_t index) {
  const auto& self = *this;
  return const_cast<std::string&>(self.At(index));
}

const std::string& NumberedList::At(std::int32_t index) const {
  const auto position = static_cast<std::uint32_t>(index);
  if (position >= entries_.size()) {
    throw std::out_of_range("NumberedList index " + std::to_string(index) + " out of range");
  }
  return entries_[position];
}

std::string& NumberedList::operator[](std::int32_t index) {
  assert(index >= 0 && index <= HighestIndex());
  return entries_[static_cast<std::size_t>(index)];
}

const std::string& NumberedList::operator[](std::int32_t index) const {
  assert(index >= 0 && index <= HighestIndex());
  return entries_[static_cast<std::size_t>(index)];
}

void NumberedList::Reserve(std::uint64_t count) {
  try {
    entries_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, entries_.max_size())));
  } catch (const std::bad_alloc&) {
    // Growing entry by entry still works; it only costs more.
  }
}

void NumberedList::Empty() {
  std::vector<std::string>().swap(entries_);
}

std::int32_t NumberedList::HighestIndex() const {
  return static_cast<std::int32_t>(entries_.size()) - 1;
}
