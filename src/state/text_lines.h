// Line reading and line writing: the one place that translates line ends
// between memory ('\n') and disk (kLineEnd, CR LF, platform.h).
//
// Files are read and written as bytes through the platform seam, and these
// functions translate, the same on every platform. In memory a line end is
// '\n'. On reading, an LF with any run of CRs before it (CR LF, a lone LF, or
// CR CR LF as a CR LF file written again through a text-mode stream has it)
// becomes one line end, while a CR that no LF follows is an ordinary
// character; a UTF-8 byte-order mark at the start of a file is no part of its
// first line. On writing, every line end becomes CR LF.
#ifndef FENRO_STATE_TEXT_LINES_H_
#define FENRO_STATE_TEXT_LINES_H_

#include <array>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/platform.h"

// The UTF-8 byte-order mark some editors put at the start of a text file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The bytes of the whole UTF-8 character `text` starts with, its code point
// to `code`: 0 when the first byte starts none (a byte of another code page,
// a sequence cut short, an overlong form or a value past U+10FFFF). A
// surrogate's form counts as whole; the caller tells it apart.
std::size_t Utf8CharacterLength(std::string_view text, unsigned* code = nullptr);

// Why a file whose content begins with `start` (its first piece, or all of it)
// cannot be read as the installer's single-byte lines; null when it can:
//   - UTF-16 text (Notepad's "Unicode"): a byte-order mark FF FE or FE FF,
//     characters each with a NUL beside it, or NUL bytes on one side of the
//     pairs only with a line end beside one of them (text whose first
//     characters have no NUL beside them, such as Cyrillic), which
//     single-byte lines would corrupt;
//   - lines ended by CR alone: a CR before another byte and no LF, which
//     would read as one line.
// The reason names no file; the reader puts the file's name before it.
const char* UnreadableTextReason(std::string_view start);

// How many bytes of a line's end stand before its LF: the run of CRs that ends
// `text`.
inline std::size_t CarriageReturnsAtEnd(std::string_view text) {
  const std::size_t last = text.find_last_not_of('\r');
  return last == std::string_view::npos ? text.size() : text.size() - last - 1;
}

// A text file read as a stream of lines for the line-reading loop, in pieces,
// through the platform (WholeFile, below, holds a whole file instead). The
// stream is failed from the start when the file cannot be opened, and a read
// error part way makes it bad, as do a line too long for the memory and text
// it cannot read (UnreadableTextReason, judged on the first piece): a reader
// that must see the whole file tests for bad() at its end.
class LineStream : public std::istream {
 public:
  explicit LineStream(const std::string& path);
  ~LineStream() override;
  LineStream(const LineStream&) = delete;
  LineStream& operator=(const LineStream&) = delete;

  // Closes the file; the stream then reads nothing more.
  void Close();

  // Why the file could not be opened or read to its end (its text among
  // them: UnreadableTextReason); empty when it could.
  const std::string& reason() const { return buffer_.why; }

  // Whether the file could not be opened because there is none.
  bool missing() const { return missing_; }

 private:
  class PieceBuffer : public std::streambuf {
   public:
    ReadHandle file;
    std::string path;
    std::string why;  // the reason of a failed open or read

   protected:
    int_type underflow() override;

   private:
    std::array<char, 1 << 16> piece_;
    bool ended_ = false;  // a piece came short: the data ended there
    bool first_ = true;   // the next piece is the file's first
  };

  PieceBuffer buffer_;
  bool missing_ = false;
};

// The bytes of a whole file, read into memory in one go.
class WholeFile {
 public:
  // Reads the whole file at `path`; `stamp`, when given, receives its stamp.
  // kFailed also when a read fails part way, the memory cannot be had or the
  // text is none it can read (UnreadableTextReason): the text is then empty.
  ReadResult Read(const std::string& path, FileStamp* stamp = nullptr, std::string* why = nullptr);

  WholeFile() = default;
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  std::string_view bytes() const { return {block_, size_}; }

 private:
  // Makes room for `capacity` bytes, keeping the first `kept`; false, with
  // nothing kept, without memory.
  bool Grow(std::size_t capacity, std::size_t kept);
  void Release();

  char* block_ = nullptr;
  bool mapped_ = false;  // the block is memory mapped for it, not the heap's
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// The test of the line-reading loop, made before each read:
//
//   while (LinesRemain(stream)) { ReadLine(stream, text); ...body... }
//
// Returns false once a read has run into the end of the data or has failed, and
// for a stream that did not open, so no loop can spin on a failed stream. A read
// that stops at a line end leaves it true even when nothing follows, so a file
// ending with a line end yields one final empty text, and an empty file yields
// one empty text.
bool LinesRemain(const std::istream& stream);

// One read: empties `text`, then takes characters up to the next line end (taken
// from the stream, not stored, with every CR before its LF) or the end of the
// data. A read that takes nothing
// at all fails the stream. On a stream that is already at its end or failed the
// read takes nothing and leaves `text` as it was. A line too long for the memory
// makes the stream bad: a reader that must see the whole file tests for that.
void ReadLine(std::istream& stream, std::string& text);

// Reads the whole file at `path` into `bytes` when it holds at most `most`
// bytes; `bytes` keeps its room from one file to the next. Returns how the file
// opened, or kFailed when a read failed part way, the memory could not be had
// or the text is none it can read (UnreadableTextReason); a file larger than
// `most` is kRead with `larger` set. `bytes` is empty
// unless the file was read whole.
ReadResult ReadWholeSmallFile(const std::string& path, std::string& bytes, std::size_t most,
                              bool& larger, std::string* why = nullptr);

// Calls `visit` with each line of a file's `bytes`, as the line-reading loop
// reads them from that file (every LF a line end, the CRs before it dropped, a
// byte-order mark at the start dropped, and after the last line end one more
// line, empty when nothing follows it), until `visit` returns true. Returns
// whether it did.
template <class Visit>
bool AnyLine(std::string_view bytes, Visit visit) {
  if (bytes.starts_with(kByteOrderMark)) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  while (true) {
    const std::size_t line_end = bytes.find('\n');
    std::string_view line = bytes.substr(0, line_end);
    if (line_end != std::string_view::npos) {
      line.remove_suffix(CarriageReturnsAtEnd(line));
    }
    if (visit(line)) {
      return true;
    }
    if (line_end == std::string_view::npos) {
      return false;
    }
    bytes.remove_prefix(line_end + 1);
  }
}

// Turns every LF with the CRs before it in `text` into one line end, as the
// reads above do.
std::string JoinCarriageReturns(std::string_view text);

// Appends `text` and one line end to `bytes`, every line end as CR LF. Files
// are composed this way in memory and then written in one operation.
void AppendLine(std::string& bytes, std::string_view text);

#endif  // FENRO_STATE_TEXT_LINES_H_
