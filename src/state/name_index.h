// NameIndex: names to numbers, for look-ups by the thousand (the items of a
// package against every entry of the registry, the lines of an install
// record). One flat table probed in place: no allocation per name, and a name
// that is not there costs one visit to the table in most cases.
#ifndef FENRO_STATE_NAME_INDEX_H_
#define FENRO_STATE_NAME_INDEX_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

// `NameOf` gives the name of a number: the index keeps numbers only, eight
// bytes a name with its hash, and asks for a name where hashes agree.
template <class NameOf>
class NameIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Room for `most_names` names at once; it grows past them.
  NameIndex(std::size_t most_names, NameOf name_of)
      : name_of_(name_of), slots_(std::bit_ceil(std::max<std::size_t>(most_names * 2, 16))) {}

  // The number of `name`, adding `number` for it when it is not there yet
  // (the name of `number` must then be `name`); second: whether it was added.
  std::pair<std::uint32_t, bool> Emplace(std::string_view name, std::uint32_t number) {
    const std::uint32_t hash = HashOf(name);
    Slot& slot = slots_[SlotOf(name, hash)];
    if (slot.number != kNone) {
      return {slot.number, false};
    }
    slot = {hash, number};
    if (++count_ * 2 > slots_.size()) {
      Grow();
    }
    return {number, true};
  }

  // The number of `name`, or kNone.
  std::uint32_t Find(std::string_view name) const {
    return slots_[SlotOf(name, HashOf(name))].number;
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;  // the name's: most other names differ there
    std::uint32_t number = kNone;
  };

  static std::uint32_t HashOf(std::string_view name) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>()(name));
  }

  // Where `name` is, or the free slot where it belongs.
  std::size_t SlotOf(std::string_view name, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].number != kNone &&
           (slots_[at].hash != hash || name_of_(slots_[at].number) != name)) {
      at = (at + 1) & mask;
    }
    return at;
  }

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.number != kNone) {
        std::size_t at = slot.hash & mask;
        while (slots_[at].number != kNone) {
          at = (at + 1) & mask;
        }
        slots_[at] = slot;
      }
    }
  }

  NameOf name_of_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

#endif  // FENRO_STATE_NAME_INDEX_H_
