// The install's registry update, streamed: the registry is read a piece at a
// time into one reused buffer, each entry goes out as read or is replaced where
// it stands, and the items not found are added at the end. Memory does not grow
// with the registry, only with its longest entry and with the items.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "registry/command_registry.h"
#include "registry/registry_entries.h"
#include "state/install_state.h"
#include "state/name_index.h"
#include "state/run_files.h"
#include "state/text_lines.h"

namespace {

// The most of the registry the buffer holds at a time; it grows only for an
// entry longer than that. Each page of it is touched, and the first touch of
// a page costs a fault: a quarter of the usual piece still reads a registry
// of 42 MB in 160 reads.
constexpr std::size_t kPieceSize = kFilePieceSize / 4;

// The items by name, with what the merge found for each; each item's position
// in ItemList leads to the same without a search.
class Items {
 public:
  Items() : index_(Count(), NameOfFound{this}), filter_(Count()), at_position_(Count() + 1, kNone) {
    found_.reserve(Count());
    for (std::int32_t i = 1; i <= InstallState.ItemCount; ++i) {
      const std::string_view item = InstallState.ItemList.At(i);
      if (item.empty()) {
        continue;
      }
      const auto [number, added] = index_.Emplace(item, static_cast<std::uint32_t>(found_.size()));
      if (added) {
        found_.push_back({item, false, false, std::nullopt});
        filter_.Add(item);
      }
      at_position_[static_cast<std::size_t>(i)] = number;
    }
  }
  Items(const Items&) = delete;  // the index asks this object for its names
  Items& operator=(const Items&) = delete;

  // Where to keep the line of the entry `name`, when it is the first entry of
  // an item; null for any other entry. Most names are no item's: a bit of the
  // filter tells so before any search.
  std::optional<std::string>* FirstOfItem(std::string_view name) {
    if (!filter_.MayHold(name)) {
      return nullptr;
    }
    const std::uint32_t number = index_.Find(name);
    if (number == kNone || found_[number].met) {
      return nullptr;
    }
    found_[number].met = true;
    return &found_[number].line;
  }

  // Whether `name` may be an item's; false for most names, at once.
  bool MayBeAnItem(std::string_view name) const { return filter_.MayHold(name); }

  // Counts an entry of the item `name`, after its first, that reads as a
  // package's line.
  void CountStandingBelow(std::string_view name) {
    const std::uint32_t number = index_.Find(name);
    if (number != kNone && found_[number].met) {
      ++found_[number].standing_below;
    }
  }

  // Whether an entry of the item at `position` was met, and the line it had
  // (which the caller may take).
  std::optional<std::string>* LineMetAt(std::int32_t position) {
    const std::uint32_t number = at_position_[static_cast<std::size_t>(position)];
    return number != kNone && found_[number].met ? &found_[number].line : nullptr;
  }

  // How many entries of the item at `position`, after its first, read as a
  // package's line.
  std::size_t StandingBelowAt(std::int32_t position) const {
    return found_[at_position_[static_cast<std::size_t>(position)]].standing_below;
  }

  // True once for each item, whatever its positions: an item given twice
  // replaces its line once.
  bool FirstReplacement(std::int32_t position) {
    const std::uint32_t number = at_position_[static_cast<std::size_t>(position)];
    return number != kNone && !std::exchange(found_[number].replaced, true);
  }

 private:
  struct Found {
    std::string_view name;  // in ItemList
    bool met = false;
    bool replaced = false;
    std::optional<std::string> line;
    std::size_t standing_below = 0;
  };

  static std::size_t Count() {
    return static_cast<std::size_t>(std::max(InstallState.ItemCount, 0));
  }

  struct NameOfFound {
    const Items* items;
    std::string_view operator()(std::uint32_t number) const { return items->found_[number].name; }
  };
  static constexpr std::uint32_t kNone = NameIndex<NameOfFound>::kNone;

  NameIndex<NameOfFound> index_;
  ItemFilter filter_;
  std::vector<Found> found_;                // one for each item's name
  std::vector<std::uint32_t> at_position_;  // by position in ItemList; kNone for an empty item
};

// The install's pass: the first entry of an item gets the package's line in
// place of its own, and the items no entry was met for are added at the end.
//
// LinesAsRead passes lines over without calling Take, relying on the item
// filter: it admits every name that may be an item's (a Bloom filter has no
// false negatives), so every entry this could replace comes here. A change
// that lets this match names the filter was not built from (another form of
// a name, say) must change the filter with it.
class InstallMerge : public RegistryPass {
 public:
  bool MayTake(std::string_view name, std::string_view) const override {
    return items_.MayBeAnItem(name);
  }

  void Take(const RegistryEntry& entry, RegistryWriter& writer) override {
    if (entry.dropped) {
      return;
    }
    const std::string name = entry.composed ? JoinCarriageReturns(entry.name) : std::string();
    const std::string_view item = entry.composed ? std::string_view(name) : entry.name;
    if (std::optional<std::string>* line = items_.FirstOfItem(item)) {
      *line = ComposedLine(entry);
      // A line that already reads as the package's (its folder in any letter
      // case, the same path to Windows) goes out as read, its line end as it
      // stands.
      const bool as_written =
          !entry.composed && IsPackageRegistryLine(entry.line, item, InstallState.PackageName);
      writer.Add(as_written
                     ? entry.line
                     : std::string_view(PackageRegistryLine(item, InstallState.PackageName)));
    } else if (entry.composed) {
      writer.Add(ComposedLine(entry));
    } else {
      // Below the first entry, a line of the package stands where an earlier
      // install wrote it, and another package's line may stand where it took
      // the package's line over (its record holds that line).
      if (items_.MayBeAnItem(item) && IsAnyPackageRegistryLine(entry.line, item)) {
        items_.CountStandingBelow(item);
      }
      writer.Add(entry.line);
    }
  }

  // Adds the lines of the items no entry was met for, and records what the
  // merge changed in RunRecord, in item order.
  void Finish(RegistryWriter& writer) override {
    std::vector<RecordedLine>& recorded = InstallState.RunRecord.lines;
    recorded.reserve(static_cast<std::size_t>(std::max(InstallState.ItemCount, 0)));
    for (std::int32_t i = 1; i <= InstallState.ItemCount; ++i) {
      const std::string_view item = InstallState.ItemList.At(i);
      if (item.empty()) {
        continue;
      }
      std::string line = PackageRegistryLine(item, InstallState.PackageName);
      std::optional<std::string>* met = items_.LineMetAt(i);
      if (met == nullptr) {
        writer.Add(line);
        recorded.push_back({std::string(item), std::move(line), std::nullopt});
      } else if (!IsPackageRegistryLine(**met, item, InstallState.PackageName) &&
                 items_.FirstReplacement(i)) {
        recorded.push_back(
            {std::string(item), std::move(line), std::move(*met), items_.StandingBelowAt(i)});
        met->emplace();  // an item given again compares with nothing and replaces nothing
      }
    }
  }

 private:
  Items items_;
};

}  // namespace

// The registry read a piece at a time into one reused buffer: the window is
// the bytes not yet passed, from `offset` bytes into the file. The buffer grows
// only for an entry longer than it.
class RegistryReading::Pieces {
 public:
  // A small registry gets a buffer of its size (one more byte tells its end in
  // one read): memory touched for the first time costs.
  Pieces(const ReadHandle& file, std::uint64_t size, bool missing)
      : file_(file),
        buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, size + 1))),
        at_end_(missing) {}

  // Reads the next piece after the bytes still held; false on a read error.
  bool Next(std::string* why) {
    if (at_end_) {
      return true;
    }
    if (held_ == buffer_.size()) {
      buffer_.resize(buffer_.size() * 2);
    }
    const std::size_t room = buffer_.size() - held_;
    const std::int64_t got = ReadPiece(file_, buffer_.data() + held_, room, why);
    if (got < 0) {
      return false;
    }
    at_end_ = static_cast<std::size_t>(got) < room;
    held_ += static_cast<std::size_t>(got);
    return true;
  }

  std::string_view window() const { return {buffer_.data(), held_}; }
  std::uint64_t offset() const { return offset_; }
  bool at_end() const { return at_end_; }

  // The first `used` bytes of the window are passed: they leave it.
  void Consume(std::size_t used) {
    std::memmove(buffer_.data(), buffer_.data() + used, held_ - used);
    offset_ += used;
    held_ -= used;
  }

 private:
  const ReadHandle& file_;
  std::vector<char> buffer_;
  std::uint64_t offset_ = 0;  // of the window's first byte in the file
  std::size_t held_ = 0;      // bytes in the window
  bool at_end_;
};

namespace {

// How many bytes at the front of `bytes` are whole lines that go out exactly as
// read: each a name without a line end, a comma, the command text and CR LF,
// that the pass turns down. Most lines of a registry are such lines; they are
// passed over here without taking them apart further.
std::size_t LinesAsRead(std::string_view bytes, const RegistryPass& pass) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(at);
    const auto* line_end = static_cast<const char*>(std::memchr(rest.data(), '\n', rest.size()));
    if (line_end == nullptr || line_end == rest.data() || line_end[-1] != '\r') {
      break;
    }
    const std::string_view line(rest.data(), static_cast<std::size_t>(line_end - rest.data()) - 1);
    const auto* comma = static_cast<const char*>(std::memchr(line.data(), ',', line.size()));
    if (comma == nullptr || comma == line.data() ||
        pass.MayTake(line.substr(0, static_cast<std::size_t>(comma - line.data())), line)) {
      break;
    }
    at += line.size() + 2;
  }
  return at;
}

// Takes the entries of the window through the pass, those the window holds
// whole; returns how many bytes of it were passed. At the data's end
// (`at_end`) every entry is whole. Sets `lines_as_read` when lines went out
// unseen by the pass.
std::size_t PassWindow(std::string_view window, bool at_end, RegistryPass& pass,
                       RegistryWriter& writer, bool& lines_as_read) {
  std::size_t used = 0;
  if (!at_end && window.size() <= kByteOrderMark.size()) {
    return 0;  // too little to tell a byte-order mark yet
  }
  while (used < window.size()) {
    const std::size_t as_read = LinesAsRead(window.substr(used), pass);
    writer.AddAsRead(window.substr(used, as_read));
    lines_as_read = lines_as_read || as_read > 0;
    used += as_read;
    if (used == window.size()) {
      break;
    }
    const RegistryEntry entry = EntryAt(window.substr(used), at_end);
    if (!entry.complete) {
      break;
    }
    pass.Take(entry, writer);
    used += entry.size;
  }
  return used;
}

}  // namespace

RegistryReading::RegistryReading() = default;

RegistryReading::~RegistryReading() {
  if (replaced_) {
    CloseReplacedForReading(file_);
  } else {
    CloseForReading(file_);
  }
}

RegistryRead RegistryReading::Open() {
  std::string why;
  switch (OpenForReading(kRegistryPath, file_, &InstallState.RegistryStamp, &why)) {
    case ReadResult::kRead:
      return RegistryRead::kRead;
    case ReadResult::kMissing:
      missing_ = true;
      return RegistryRead::kMissing;
    case ReadResult::kNotAFile:
      FailBecause(&why, std::string(kRegistryPath) + ": not a regular file");
      break;
    case ReadResult::kFailed:
      break;
  }
  AddFailureReason(why);
  return RegistryRead::kUnreadable;
}

ReplaceResult RegistryReading::Commit(FileReplacement& out, std::string* why) {
  const ReplaceResult result = out.Commit(&InstallState.RegistryStamp, why);
  replaced_ = result == ReplaceResult::kReplaced;
  return result;
}

RegistryRead RegistryReading::Pass(RegistryPass& pass, FileReplacement* out) {
  std::string why;
  try {
    pieces_ = std::make_unique<Pieces>(file_, InstallState.RegistryStamp.size, missing_);
    RegistryWriter writer(out, std::string_view());
    while (true) {
      if (!pieces_->Next(&why)) {
        AddFailureReason(why);
        return RegistryRead::kUnreadable;
      }
      const std::string_view window = pieces_->window();
      const char* unreadable = pieces_->offset() == 0 ? UnreadableTextReason(window) : nullptr;
      if (unreadable != nullptr) {
        AddFailureReason(std::string(kRegistryPath) + ": " + unreadable);
        return RegistryRead::kUnreadable;
      }
      if (out != nullptr) {
        out->Present(window, pieces_->offset());
      }
      writer.Reading(window);
      std::size_t used = 0;
      if (pieces_->offset() == 0 && window.starts_with(kByteOrderMark)) {
        // A byte-order mark at the start is no part of the first name: it
        // goes out as it stands.
        writer.AddAsRead(window.substr(0, kByteOrderMark.size()));
        used = kByteOrderMark.size();
      }
      used += PassWindow(window.substr(used), pieces_->at_end(), pass, writer, lines_as_read_);
      if (pieces_->at_end()) {
        pass.Finish(writer);
        writer.Finish();
        return RegistryRead::kRead;
      }
      writer.Finish();
      pieces_->Consume(used);
    }
  } catch (const std::bad_alloc&) {
    AddFailureReason("not enough memory for an entry of zrCommands");
    return RegistryRead::kUnreadable;
  }
}

RegistryWrite WriteCommandRegistry(RegistryRead& read, bool (*before_commit)()) {
  InstallState.RunRecord.lines.clear();
  InstallState.RegistryStamp = FileStamp();
  read = RegistryRead::kRead;
  if (InstallState.ItemList.HighestIndex() < 1) {
    return RegistryWrite::kFailed;
  }
  InstallState.PackageName = InstallState.ItemList.At(1);
  // The file stays open to the end; the replacement compares each piece read
  // with what goes out, and writes nothing while they are the same.
  RegistryReading registry;
  read = registry.Open();
  if (read == RegistryRead::kUnreadable) {
    return RegistryWrite::kFailed;
  }
  FileReplacement replacement(kRegistryPath, LinkHandling::kKeepLink, std::string_view());
  replacement.NotReadAgain();
  InstallMerge merge;
  if (registry.Pass(merge, &replacement) == RegistryRead::kUnreadable) {
    read = RegistryRead::kUnreadable;
    return RegistryWrite::kFailed;
  }
  InstallState.RunRecord.registry_created =
      read == RegistryRead::kMissing && !InstallState.RunRecord.lines.empty();
  if (before_commit != nullptr && !before_commit()) {
    return RegistryWrite::kHeldBack;  // the scratch file goes with the replacement
  }
  std::string why;
  return RegistryWriteOf(ChangeOf(registry.Commit(replacement, &why)), why);
}
