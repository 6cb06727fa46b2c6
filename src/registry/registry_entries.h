// What the registry's reading and writing share (registry module only): how an
// entry is told apart in the registry's bytes (EntryAt), a quick test of names
// against the items (ItemFilter, a Bloom filter), the writer of a new
// registry (RegistryWriter), and the one pass over the registry a piece at a
// time that every run makes (RegistryReading, through a RegistryPass).
#ifndef FENRO_REGISTRY_REGISTRY_ENTRIES_H_
#define FENRO_REGISTRY_REGISTRY_ENTRIES_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "registry/command_registry.h"
#include "state/text_lines.h"

// One entry at the front of a registry's bytes, as the line-reading loop reads
// it: the name up to the next comma, across line ends; the command text up to
// the next line end, without it (and without the CRs before its LF).
struct RegistryEntry {
  std::size_t size = 0;      // bytes of the entry, its line end included
  bool complete = false;     // the bytes hold the whole entry
  bool dropped = false;      // an empty name: the comma alone, dropped
  bool composed = false;     // its line is not a part of the bytes: the name
                             // holds a line end, or runs to the end of the data
  std::string_view name;     // as in the bytes
  std::string_view command;  // without its line end
  std::string_view line;     // "<name>,<command>" as in the bytes, unless composed
};

// The entry at the front of `bytes`. Unless `at_end` (the data ends with the
// bytes), an entry that may go on past them is not complete.
RegistryEntry EntryAt(std::string_view bytes, bool at_end);

// The line of an entry: the bytes' own, or for a composed one its name with
// every CR LF joined, a comma and the command text.
std::string ComposedLine(const RegistryEntry& entry);

// An entry's name and line as a run compares them: parts of the bytes, or for
// a composed entry its name with every CR LF joined and its composed line.
struct EntryText {
  explicit EntryText(const RegistryEntry& entry)
      : joined(entry.composed ? JoinCarriageReturns(entry.name) : std::string()),
        composed(entry.composed ? ComposedLine(entry) : std::string()),
        name(entry.composed ? std::string_view(joined) : entry.name),
        line(entry.composed ? std::string_view(composed) : entry.line) {}
  EntryText(const EntryText&) = delete;  // the views may be into its own strings
  EntryText& operator=(const EntryText&) = delete;

  std::string joined;
  std::string composed;
  std::string_view name;
  std::string_view line;
};

// The outcome for the registry of changing its file; a failure's reason is
// recorded.
RegistryWrite RegistryWriteOf(FileChange change, const std::string& why);

// Two bits of a word for each item's hash, in a table of at least thirty-two
// bits per item: most names read are no item's, and a bit that is not set
// tells so before any search (all but a few in a thousand of them). The hash is
// the filter's own, quick over short names: eight bytes at a time, mixed at the
// end so that every byte reaches the bits the table uses.
class ItemFilter {
 public:
  explicit ItemFilter(std::size_t items)
      : words_(std::bit_ceil(std::max<std::size_t>(items * 32, 1 << 16)) / 64) {}

  void Add(std::string_view name) {
    const std::uint64_t hash = HashOf(name);
    words_[WordOf(hash)] |= BitsOf(hash);
  }
  bool MayHold(std::string_view name) const {
    const std::uint64_t hash = HashOf(name);
    return (words_[WordOf(hash)] & BitsOf(hash)) == BitsOf(hash);
  }

 private:
  static std::uint64_t HashOf(std::string_view name) {
    const std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    std::uint64_t hash = name.size();
    std::size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, name.data() + at, 8);
      hash = (hash ^ word) * kMultiplier;
    }
    std::uint64_t tail = 0;
    for (; at < name.size(); ++at) {
      tail = (tail << 8) | static_cast<unsigned char>(name[at]);
    }
    hash = (hash ^ tail) * kMultiplier;
    hash = (hash ^ (hash >> 32)) * kMultiplier;
    return hash ^ (hash >> 29);
  }
  std::size_t WordOf(std::uint64_t hash) const { return (hash >> 12) & (words_.size() - 1); }
  static std::uint64_t BitsOf(std::uint64_t hash) {
    return (std::uint64_t{1} << (hash & 63)) | (std::uint64_t{1} << ((hash >> 6) & 63));
  }

  std::vector<std::uint64_t> words_;
};

// Writes the new registry with as few writes as it can: lines that go out
// exactly as they were read, one after the other, are a run of the registry as
// read, which is written straight from there when it is long; other lines, and
// short runs, are composed in a piece of about a megabyte at most. The new
// registry is never composed in memory whole. Without a replacement to write
// to (a pass that only reads), nothing is kept.
class RegistryWriter {
 public:
  RegistryWriter(FileReplacement* out, std::string_view as_read) : out_(out), as_read_(as_read) {
    if (out_ != nullptr) {
      piece_.reserve(kPieceSize + kShortestRunWritten);
    }
  }

  // The registry as read is now `as_read`, for a writer that reads it a piece
  // at a time and ended the lines of the piece before (Finish).
  void Reading(std::string_view as_read) { as_read_ = as_read; }

  void Add(std::string_view line) {
    if (out_ == nullptr) {
      return;
    }
    if (const std::size_t line_end = LineEndAsRead(line)) {
      AddAsRead(std::string_view(line.data(), line.size() + line_end));
      return;
    }
    EndRun();
    AppendLine(piece_, line);
    if (piece_.size() >= kPieceSize) {
      WritePiece();
    }
  }

  // Adds lines that go out exactly as read: a part of the registry as read,
  // each line with its line end (kLineEnd).
  void AddAsRead(std::string_view lines) {
    if (lines.empty() || out_ == nullptr) {
      return;
    }
    if (run_.data() + run_.size() == lines.data()) {
      run_ = std::string_view(run_.data(), run_.size() + lines.size());
    } else {
      EndRun();
      run_ = lines;
    }
  }

  // Writes every line added; the piece's room stays for the lines to come.
  void Finish() {
    EndRun();
    WritePiece();
  }

 private:
  static constexpr std::size_t kPieceSize = kFilePieceSize;
  static constexpr std::size_t kShortestRunWritten = std::size_t{1} << 16;

  // The size of the line end that follows `line` in the registry as read,
  // when `line` is a part of it and a line end with at least one CR before its
  // LF follows (CR LF, or CR CR LF, kept as it is); 0 otherwise. Written, the
  // line is those bytes. No part of it holds a line end (the reading kept such
  // entries apart).
  std::size_t LineEndAsRead(std::string_view line) const {
    const std::less_equal<const char*> not_after;
    const char* const end = as_read_.data() + as_read_.size();
    if (!not_after(as_read_.data(), line.data()) || !not_after(line.data(), end) ||
        static_cast<std::size_t>(end - line.data()) < line.size()) {
      return 0;
    }
    const std::string_view after(line.data() + line.size(),
                                 static_cast<std::size_t>(end - line.data()) - line.size());
    const std::size_t crs = after.find_first_not_of('\r');
    return crs != 0 && crs != std::string_view::npos && after[crs] == '\n' ? crs + 1 : 0;
  }

  void EndRun() {
    if (run_.size() >= kShortestRunWritten) {
      WritePiece();
      out_->Write(run_);
    } else {
      piece_.append(run_);
      if (piece_.size() >= kPieceSize) {
        WritePiece();
      }
    }
    run_ = {};
  }

  void WritePiece() {
    if (!piece_.empty()) {
      out_->Write(piece_);
      piece_.clear();
    }
  }

  FileReplacement* out_;
  std::string_view as_read_;
  std::string_view run_;
  std::string piece_;
};

// What one pass over the registry does with its entries. Most lines go out as
// read without a look (CR LF lines whose name and line MayTake turns down);
// every other entry comes to Take, which writes what goes out in its place.
class RegistryPass {
 public:
  virtual ~RegistryPass() = default;

  // Whether the CR LF line `line` of the name `name` may go out other than as
  // read, or matters to the pass otherwise. A false answer must be right; a
  // true one may not be (a Bloom filter's).
  virtual bool MayTake(std::string_view name, std::string_view line) const = 0;

  // An entry MayTake did not turn down; `writer` gets what goes out for it.
  virtual void Take(const RegistryEntry& entry, RegistryWriter& writer) = 0;

  // After the last entry: what goes out at the end.
  virtual void Finish(RegistryWriter& writer) = 0;
};

// "zrCommands" opened for one pass a piece at a time, into one reused buffer:
// memory grows with the longest entry, not with the registry. The last piece
// read stays held while this lives, for the replacement that compares with it
// to commit.
class RegistryReading {
 public:
  RegistryReading();
  ~RegistryReading();
  RegistryReading(const RegistryReading&) = delete;
  RegistryReading& operator=(const RegistryReading&) = delete;

  // Opens the registry, its stamp into InstallState.RegistryStamp: kRead,
  // kMissing (a pass then sees no entry), or kUnreadable (the reason recorded).
  RegistryRead Open();

  // Takes every entry through `pass`, writing what goes out to `out` (none: a
  // pass that only reads): kRead, or kUnreadable with the reason recorded (a
  // read error, text of another kind, no memory for an entry). Call once,
  // after Open.
  RegistryRead Pass(RegistryPass& pass, FileReplacement* out);

  // Whether lines went out as read, unseen by the pass.
  bool PassedLinesAsRead() const { return lines_as_read_; }

  // Puts the registry the pass wrote to `out` in place, provided the registry
  // read is unchanged since (InstallState.RegistryStamp, which then takes the
  // new file's stamp). Once replaced, the file read is let go of as a replaced
  // one: that frees what the system cached of it, beside the rest of the run.
  ReplaceResult Commit(FileReplacement& out, std::string* why);

 private:
  class Pieces;
  ReadHandle file_;
  bool missing_ = false;
  bool replaced_ = false;
  bool lines_as_read_ = false;
  std::unique_ptr<Pieces> pieces_;
};

#endif  // FENRO_REGISTRY_REGISTRY_ENTRIES_H_
