#include "state/text_lines.h"

#include <ios>

namespace {

// Turns every CR LF inside `text` into a single '\n'.
void JoinCarriageReturns(std::string& text) {
  std::string::size_type kept = 0;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    const bool cr_before_lf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (!cr_before_lf) {
      text[kept++] = text[i];
    }
  }
  text.resize(kept);
}

}  // namespace

TextFile::TextFile(const std::string& path, ReadResult* result, FileStamp* stamp)
    : std::istream(nullptr) {
  rdbuf(&buffer_);
  const ReadResult opened = OpenForReading(path, buffer_.file, stamp);
  if (result != nullptr) {
    *result = opened;
  }
  if (opened != ReadResult::kRead) {
    setstate(std::ios::failbit);
  }
}

TextFile::~TextFile() {
  CloseForReading(buffer_.file);
}

void TextFile::Close() {
  CloseForReading(buffer_.file);
  setstate(std::ios::eofbit);
}

TextFile::PieceBuffer::int_type TextFile::PieceBuffer::underflow() {
  if (gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  const std::int64_t got = file.handle == -1 ? 0 : ReadPiece(file, piece_.data(), piece_.size());
  if (got < 0) {
    // The reading function that asked catches this and makes the stream bad.
    throw std::ios_base::failure("read error");
  }
  if (got == 0) {
    return traits_type::eof();
  }
  setg(piece_.data(), piece_.data(), piece_.data() + got);
  return traits_type::to_int_type(*gptr());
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
  if (stopped_at_lf && !text.empty() && text.back() == '\r') {
    text.pop_back();
  }
}

void ReadUntil(std::istream& stream, std::string& text, char delimiter) {
  if (!stream.good()) {
    stream.setstate(std::ios::failbit);
    return;
  }
  std::getline(stream, text, delimiter);
  JoinCarriageReturns(text);
}

void AppendLine(std::string& bytes, std::string_view text) {
  for (auto lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
    bytes.append(text.substr(0, lf));
    bytes.append("\r\n");
    text.remove_prefix(lf + 1);
  }
  bytes.append(text);
  bytes.append("\r\n");
}
