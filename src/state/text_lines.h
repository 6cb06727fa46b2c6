// Line reading and line writing: the one place that knows how line ends are
// stored on disk.
//
// Every file is opened in binary mode, and these functions translate, the same
// on every platform. In memory a line end is '\n'. On reading, CR LF and a lone
// LF each become one line end, while a CR that no LF follows is an ordinary
// character. On writing, every line end becomes CR LF.
#ifndef FENRO_STATE_TEXT_LINES_H_
#define FENRO_STATE_TEXT_LINES_H_

#include <istream>
#include <ostream>
#include <string>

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
// from the stream, not stored) or the end of the data. A read that takes nothing
// at all fails the stream. On a stream that is already at its end or failed the
// read takes nothing and leaves `text` as it was.
void ReadLine(std::istream& stream, std::string& text);

// The same read with `delimiter` in place of the line end. Line ends met on the
// way are kept in `text` as '\n'.
void ReadUntil(std::istream& stream, std::string& text, char delimiter);

// Whether WriteLine flushes the stream after the line. Every file is written
// line by line with a flush after each, except a scratch file that nobody sees
// before it is complete: it is flushed once, when closed.
enum class LineFlush { kEachLine, kAtClose };

// Writes `text` and one line end, every line end as CR LF, then flushes unless
// told otherwise. A failure shows in the stream's state; it is never thrown.
void WriteLine(std::ostream& stream, const std::string& text,
               LineFlush flush = LineFlush::kEachLine);

#endif  // FENRO_STATE_TEXT_LINES_H_
