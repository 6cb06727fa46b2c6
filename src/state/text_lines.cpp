#include "state/text_lines.h"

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

void WriteLine(std::ostream& stream, const std::string& text, LineFlush flush) {
  // Straight to the stream's buffer: one call per piece, no sentry per call.
  std::streambuf& buffer = *stream.rdbuf();
  bool written = stream.good();
  std::string::size_type start = 0;
  for (auto lf = text.find('\n'); written && lf != std::string::npos; lf = text.find('\n', start)) {
    const auto length = static_cast<std::streamsize>(lf - start);
    written = buffer.sputn(text.data() + start, length) == length && buffer.sputn("\r\n", 2) == 2;
    start = lf + 1;
  }
  const auto rest = static_cast<std::streamsize>(text.size() - start);
  written =
      written && buffer.sputn(text.data() + start, rest) == rest && buffer.sputn("\r\n", 2) == 2;
  if (!written) {
    stream.setstate(std::ios::badbit);
  } else if (flush == LineFlush::kEachLine) {
    stream.flush();
  }
}
