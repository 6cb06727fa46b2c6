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

class NameIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Room for `most_names` names at once; it grows past them.
  explicit NameIndex(std::size_t most_names)
      : slots_(std::bit_ceil(std::max<std::size_t>(most_names * 2, 16))) {}

  // The number of `name`, adding it with `number` when it is not there yet;
  // second: whether it was added. `name` must stay valid while the index is
  // used.
  std::pair<std::uint32_t, bool> Emplace(std::string_view name, std::uint32_t number) {
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>()(name));
    Slot& slot = slots_[SlotOf(name, hash)];
    if (slot.number != kNone) {
      return {slot.number, false};
    }
    slot = {name, hash, number};
    if (++count_ * 2 > slots_.size()) {
      Grow();
    }
    return {number, true};
  }

  // The number of `name`, or kNone.
  std::uint32_t Find(std::string_view name) const {
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>()(name));
    return slots_[SlotOf(name, hash)].number;
  }

 private:
  struct Slot {
    std::string_view name;
    std::uint32_t hash = 0;  // the name's hash: most other names differ there
    std::uint32_t number = kNone;
  };

  // Where `name` is, or the free slot where it belongs.
  std::size_t SlotOf(std::string_view name, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].number != kNone && (slots_[at].hash != hash || slots_[at].name != name)) {
      at = (at + 1) & mask;
    }
    return at;
  }

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.number != kNone) {
        slots_[SlotOf(slot.name, slot.hash)] = slot;
      }
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

#endif  // FENRO_STATE_NAME_INDEX_H_
