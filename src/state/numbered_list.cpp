#include "state/numbered_list.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

const char kPlaceholder[] = "IndexZeroNotUsed";

// An entry in eight bytes: either the index of a kept text (top bit set), or
// the offset of a part in the shared text (40 bits) and its size (23 bits).
const std::uint64_t kKeptBit = std::uint64_t{1} << 63;
const int kSizeBits = 23;
const std::uint64_t kLargestPart = (std::uint64_t{1} << kSizeBits) - 1;
const std::uint64_t kLargestOffset = (std::uint64_t{1} << 40) - 1;

}  // namespace

NumberedList::NumberedList() {
  Append(kPlaceholder);
}

void NumberedList::Append(std::string_view text) {
  kept_.emplace_back(text);
  entries_.push_back(kKeptBit | (kept_.size() - 1));
}

void NumberedList::Share(std::string_view text, std::shared_ptr<const void> owner) {
  shared_ = text;
  shared_owner_ = std::move(owner);
}

void NumberedList::AppendPart(std::string_view part) {
  const auto offset = static_cast<std::uint64_t>(part.data() - shared_.data());
  assert(part.data() >= shared_.data() && offset + part.size() <= shared_.size());
  if (part.size() > kLargestPart || offset > kLargestOffset) {
    Append(part);
    return;
  }
  entries_.push_back((offset << kSizeBits) | part.size());
}

void NumberedList::Replace(std::int32_t index, std::string_view text) {
  static_cast<void>(At(index));
  std::uint64_t& entry = entries_[static_cast<std::size_t>(index)];
  if ((entry & kKeptBit) != 0) {
    kept_[entry & ~kKeptBit] = text;
  } else {
    kept_.emplace_back(text);
    entry = kKeptBit | (kept_.size() - 1);
  }
}

std::string_view NumberedList::At(std::int32_t index) const {
  const auto position = static_cast<std::uint32_t>(index);
  if (position >= entries_.size()) {
    throw std::out_of_range("NumberedList index " + std::to_string(index) + " out of range");
  }
  return (*this)[index];
}

std::string_view NumberedList::operator[](std::int32_t index) const {
  assert(index >= 0 && index <= HighestIndex());
  const std::uint64_t entry = entries_[static_cast<std::size_t>(index)];
  if ((entry & kKeptBit) != 0) {
    return kept_[entry & ~kKeptBit];
  }
  return shared_.substr(entry >> kSizeBits, entry & kLargestPart);
}

void NumberedList::Reserve(std::uint64_t count) {
  try {
    entries_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, entries_.max_size())));
  } catch (const std::bad_alloc&) {
    // Growing entry by entry still works; it only costs more.
  }
}

void NumberedList::Empty() {
  decltype(entries_)().swap(entries_);
  std::deque<std::string>().swap(kept_);
  shared_ = {};
  shared_owner_.reset();
}

std::int32_t NumberedList::HighestIndex() const {
  return static_cast<std::int32_t>(entries_.size()) - 1;
}
