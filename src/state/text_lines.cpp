#include "state/text_lines.h"

#include <algorithm>
#include <cstring>
#include <ios>
#include <new>
#include <utility>

namespace {

// Reads an open file to its end into memory that `room(capacity, kept)`
// provides: room for `capacity` bytes, with the `kept` bytes read so far in
// place; null when there is no memory for it. It first asks for the size found
// at opening and one byte more, so that a single read finds the end, then for
// twice the room while the file grows. Returns the number of bytes read, -1
// on a read error or without memory, or -2 past `most` bytes.
template <class Room>
std::int64_t ReadToEnd(const ReadHandle& file, std::uint64_t size_found, std::size_t most,
                       Room room, std::string* why) {
  std::size_t size = 0;
  std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(size_found, most)) + 1;
  while (true) {
    char* const block = room(capacity, size);
    if (block == nullptr) {
      FailBecause(why, "not enough memory for " + std::to_string(capacity) + " bytes");
      return -1;
    }
    const std::size_t wanted = capacity - size;
    const std::int64_t got = ReadPiece(file, block + size, wanted, why);
    if (got < 0) {
      return -1;
    }
    size += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < wanted) {
      return static_cast<std::int64_t>(size);  // the end of the data
    }
    if (size > most) {
      return -2;
    }
    capacity = std::min(size * 2, most + 1);
  }
}

}  // namespace

namespace {

// UTF-16 without a mark, whatever its first characters: NUL bytes on one side
// of the pairs only, and a line end (CR or LF) with a NUL beside it on that
// side. Single-byte text holds no NUL beside its line ends; zeros a crash
// left lie on both sides.
bool NulsOnOneSideBesideALineEnd(std::string_view text) {
  // Most text holds no NUL at all: the pairs are counted from the first one.
  const std::size_t first_nul = text.find('\0');
  if (first_nul == std::string_view::npos) {
    return false;
  }
  std::size_t nuls[2] = {0, 0};
  bool beside_line_end[2] = {false, false};
  for (std::size_t i = first_nul & ~std::size_t{1}; i + 1 < text.size(); i += 2) {
    for (const std::size_t side : {0u, 1u}) {
      if (text[i + side] == '\0') {
        ++nuls[side];
        const char other = text[i + 1 - side];
        beside_line_end[side] = beside_line_end[side] || other == '\n' || other == '\r';
      }
    }
  }
  const std::size_t side = nuls[0] == 0 ? 1 : 0;
  return (nuls[0] == 0) != (nuls[1] == 0) && beside_line_end[side];
}

}  // namespace

std::size_t Utf8CharacterLength(std::string_view text, unsigned* code) {
  if (text.empty()) {
    return 0;
  }
  const auto byte = static_cast<unsigned char>(text[0]);
  const std::size_t length = byte < 0x80    ? 1
                             : byte >= 0xf0 ? 4
                             : byte >= 0xe0 ? 3
                             : byte >= 0xc0 ? 2
                                            : 0;
  unsigned value = length == 4   ? byte & 0x07u
                   : length == 3 ? byte & 0x0fu
                   : length == 2 ? byte & 0x1fu
                                 : byte & 0x7fu;
  bool whole = length > 0 && length <= text.size();
  for (std::size_t k = 1; whole && k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    whole = (next & 0xc0) == 0x80;
    value = (value << 6) | (next & 0x3fu);
  }
  const unsigned least = length == 4 ? 0x10000 : length == 3 ? 0x800 : length == 2 ? 0x80 : 0;
  if (!whole || value < least || value > 0x10ffff) {
    return 0;
  }
  if (code != nullptr) {
    *code = value;
  }
  return length;
}

const char* UnreadableTextReason(std::string_view start) {
  if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF") ||
      NulsOnOneSideBesideALineEnd(start)) {
    return "UTF-16 text; it must be saved as ANSI or UTF-8";
  }
  // Text without a mark: its first characters, each with a NUL beside it on
  // the same side.
  const std::string_view first = start.substr(0, std::min<std::size_t>(start.size(), 64) & ~1u);
  for (const std::size_t nul_side : {0u, 1u}) {
    bool every_other = first.size() >= 4;
    for (std::size_t i = 0; every_other && i < first.size(); i += 2) {
      every_other = first[i + nul_side] == '\0' && first[i + 1 - nul_side] != '\0';
    }
    if (every_other) {
      return "UTF-16 text; it must be saved as ANSI or UTF-8";
    }
  }
  const std::size_t carriage_return = start.find('\r');
  if (start.find('\n') == std::string_view::npos && carriage_return != std::string_view::npos &&
      start.find_first_not_of('\r', carriage_return) != std::string_view::npos) {
    return "its lines end in CR alone; it must be saved with CR LF line ends";
  }
  return nullptr;
}

ReadResult WholeFile::Read(const std::string& path, FileStamp* stamp, std::string* why) {
  Release();
  ReadHandle file;
  FileStamp opened;
  const ReadResult result = OpenForReading(path, file, &opened, why);
  if (stamp != nullptr) {
    *stamp = opened;
  }
  if (result != ReadResult::kRead) {
    return result;
  }
  const std::int64_t size = ReadToEnd(
      file, opened.size, SIZE_MAX / 2,
      [this](std::size_t capacity, std::size_t kept) {
        return Grow(capacity, kept) ? block_ : nullptr;
      },
      why);
  CloseForReading(file);
  if (size < 0) {
    Release();
    return ReadResult::kFailed;
  }
  size_ = static_cast<std::size_t>(size);
  if (const char* reason = UnreadableTextReason(bytes())) {
    Release();
    FailBecause(why, path + ": " + reason);
    return ReadResult::kFailed;
  }
  return ReadResult::kRead;
}

WholeFile::~WholeFile() {
  Release();
}

bool WholeFile::Grow(std::size_t capacity, std::size_t kept) {
  if (capacity <= capacity_) {
    return true;
  }
  // Most files read whole are small (toolbars, records): the heap serves them
  // at once, where mapping memory of its own costs a system call each way.
  const bool mapped = capacity >= kFilePieceSize;
  char* const larger = mapped ? ReserveFileMemory(capacity) : new (std::nothrow) char[capacity];
  if (larger != nullptr && kept > 0) {
    std::memcpy(larger, block_, kept);
  }
  Release();
  block_ = larger;
  mapped_ = mapped;
  capacity_ = larger == nullptr ? 0 : capacity;
  return larger != nullptr;
}

void WholeFile::Release() {
  if (mapped_) {
    ReleaseFileMemory(block_, capacity_);
  } else {
    delete[] block_;
  }
  block_ = nullptr;
  mapped_ = false;
  capacity_ = 0;
  size_ = 0;
}

LineStream::LineStream(const std::string& path) : std::istream(nullptr) {
  rdbuf(&buffer_);
  buffer_.path = path;
  const ReadResult opened = OpenForReading(path, buffer_.file, nullptr, &buffer_.why);
  missing_ = opened == ReadResult::kMissing;
  if (opened != ReadResult::kRead) {
    setstate(std::ios::failbit);
  }
}

LineStream::~LineStream() {
  CloseForReading(buffer_.file);
}

void LineStream::Close() {
  CloseForReading(buffer_.file);
  setstate(std::ios::eofbit);
}

LineStream::PieceBuffer::int_type LineStream::PieceBuffer::underflow() {
  if (gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  const std::int64_t got =
      file.handle == -1 || ended_ ? 0 : ReadPiece(file, piece_.data(), piece_.size(), &why);
  ended_ = got < static_cast<std::int64_t>(piece_.size());
  if (got < 0) {
    // The reading function that asked catches this and makes the stream bad.
    throw std::ios_base::failure("read error");
  }
  if (got == 0) {
    return traits_type::eof();
  }
  const std::string_view piece(piece_.data(), static_cast<std::size_t>(got));
  const bool first = std::exchange(first_, false);
  if (const char* reason = first ? UnreadableTextReason(piece) : nullptr) {
    FailBecause(&why, path + ": " + reason);
    throw std::ios_base::failure("unreadable text");
  }
  // A byte-order mark at the start of the file is no part of its first line.
  const bool marked = first && piece.starts_with(kByteOrderMark);
  const std::size_t skipped = marked ? kByteOrderMark.size() : 0;
  if (static_cast<std::size_t>(got) == skipped) {
    return underflow();
  }
  setg(piece_.data(), piece_.data() + skipped, piece_.data() + got);
  return traits_type::to_int_type(*gptr());
}

ReadResult ReadWholeSmallFile(const std::string& path, std::string& bytes, std::size_t most,
                              bool& larger, std::string* why) {
  larger = false;
  ReadHandle file;
  const ReadResult opened = OpenForReading(path, file, nullptr, why);
  if (opened != ReadResult::kRead) {
    bytes.clear();
    return opened;
  }
  const std::uint64_t size_found = SizeOfOpenFile(file);
  larger = size_found > most;
  std::int64_t size = 0;
  try {
    // The bytes held from before are room that needs no clearing: only room
    // beyond them is cleared, so reading many files of a size costs no more.
    const auto room = [&bytes](std::size_t capacity, std::size_t) {
      bytes.resize(capacity);
      return bytes.data();
    };
    size = larger ? 0 : ReadToEnd(file, size_found, most, room, why);
  } catch (const std::bad_alloc&) {
    size = -1;
    FailBecause(why, "not enough memory to read " + path);
  }
  CloseForReading(file);
  larger = larger || size == -2;
  bytes.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
  if (const char* reason = size < 0 ? nullptr : UnreadableTextReason(bytes)) {
    bytes.clear();
    FailBecause(why, path + ": " + reason);
    return ReadResult::kFailed;
  }
  return size == -1 ? ReadResult::kFailed : ReadResult::kRead;
}

bool LinesRemain(const std::istream& stream) {
  return stream.good();
}

void ReadLine(std::istream& stream, std::string& text) {
  if (!stream.good()) {
    stream.setstate(std::ios::failbit);
    return;
  }
  std::getline(stream, text, '\n');
  const bool stopped_at_lf = !stream.eof() && !stream.fail();
  if (stopped_at_lf) {
    text.resize(text.size() - CarriageReturnsAtEnd(text));
  }
}

std::string JoinCarriageReturns(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      joined.resize(joined.size() - CarriageReturnsAtEnd(joined));
    }
    joined += text[i];
  }
  return joined;
}

void AppendLine(std::string& bytes, std::string_view text) {
  for (auto lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
    bytes.append(text.substr(0, lf));
    bytes.append(kLineEnd);
    text.remove_prefix(lf + 1);
  }
  bytes.append(text);
  bytes.append(kLineEnd);
}
