#include "state/text_lines.h"

#include <cstring>
#include <ios>

ReadResult FileText::Read(const std::string& path, FileStamp* stamp) {
  Release();
  ReadHandle file;
  FileStamp opened;
  ReadResult result = OpenForReading(path, file, &opened);
  if (stamp != nullptr) {
    *stamp = opened;
  }
  if (result != ReadResult::kRead) {
    return result;
  }
  // One byte more than the size found, so that a file that has grown since
  // shows at once; it then gets twice the room, as often as needed.
  std::size_t capacity = static_cast<std::size_t>(opened.size) + 1;
  while (result == ReadResult::kRead && Grow(capacity)) {
    const std::int64_t got = ReadPiece(file, block_ + size_, capacity_ - size_);
    if (got <= 0) {
      result = got == 0 ? ReadResult::kRead : ReadResult::kFailed;
      break;
    }
    size_ += static_cast<std::size_t>(got);
    capacity = size_ < capacity_ ? capacity_ : capacity_ * 2;
  }
  if (block_ == nullptr) {
    result = ReadResult::kFailed;
  }
  CloseForReading(file);
  if (result != ReadResult::kRead) {
    Release();
  }
  return result;
}

FileText::~FileText() {
  Release();
}

bool FileText::Grow(std::size_t capacity) {
  if (capacity <= capacity_) {
    return true;
  }
  char* const larger = ReserveFileMemory(capacity);
  if (larger == nullptr) {
    Release();
    return false;
  }
  if (size_ > 0) {
    std::memcpy(larger, block_, size_);
  }
  const std::size_t size = size_;
  Release();
  block_ = larger;
  capacity_ = capacity;
  size_ = size;
  return true;
}

void FileText::Release() {
  ReleaseFileMemory(block_, capacity_);
  block_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}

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
  if (text.find("\r\n") != std::string::npos) {
    text = JoinCarriageReturns(text);
  }
}

std::string JoinCarriageReturns(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool cr_before_lf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (!cr_before_lf) {
      joined += text[i];
    }
  }
  return joined;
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
