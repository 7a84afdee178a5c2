#include "platform/line-stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/line-cursor.h"
#include "platform/memory.h"
#include "platform/read-internal.h"
#include "platform/utf8.h"

namespace {

struct MemoryFreer {
  void operator()(char* p) const { std::free(p); }
};

// A text file, or a piece of one, being read a chunk at a time.
// buffer[begin, filled) holds the line not yet handed on and what has been
// read after it; [begin, checked) is known to be UTF-8, and a sequence cut
// off by the end of what has been read so far waits for the next chunk.
struct LineStream {
  const InputFile& file;
  const LineLimits& limits;
  const LinesCallback& onLines;
  std::uint64_t left = UINT64_MAX;  // bytes still to read: the rest of the piece
  bool validated = false;           // every byte was checked before (cutTextFile)
  std::size_t lastLine = SIZE_MAX;  // the number of the last line there may be (a piece's)
  std::unique_ptr<char, MemoryFreer> buffer;
  std::size_t size = 0;
  std::size_t begin = 0, checked = 0, filled = 0;
  std::uint64_t offset = 0;  // file offset of buffer[0]
  std::size_t lines = 0;     // line terminators before buffer[begin]
  bool atStart = true;       // the byte-order mark is still to be looked for
  bool afterCR = false;      // the last line handed on ended at a CR that ended the bytes read
  bool atEnd = false;
  bool skipping = false;     // inside a line too long to hold, looking for its end
  bool stopped = false;      // a line too long to hold was met once a line had failed: nothing more is read
  // The unfinished line's run of bytes without a space or a tab, for
  // longestWord: looked through up to the file offset wordSeen, where the
  // run is wordRun bytes long.
  std::uint64_t wordSeen = 0;
  std::uint64_t wordRun = 0;
};

// Moves the unfinished line to the front, and grows the buffer when that line
// fills it: twice the room, but no more than the rest of the file needs when
// its size is known. realloc can move a large block without copying it, so
// the old and the new block are not both held.
void makeRoom(LineStream& s) {
  if (s.begin > 0) {
    std::memmove(s.buffer.get(), s.buffer.get() + s.begin, s.filled - s.begin);
    s.offset += s.begin;
    s.filled -= s.begin;
    s.checked -= s.begin;
    s.begin = 0;
  }
  if (s.filled < s.size) return;
  std::size_t grown = s.size * 2;
  const std::uint64_t seen = s.offset + s.filled;
  if (s.file.size > seen) {  // a stream's size is 0
    grown = std::min<std::uint64_t>(grown, s.filled + std::max<std::uint64_t>(s.file.size - seen, kChunk) + 1);
  }
  char* larger = static_cast<char*>(std::realloc(s.buffer.get(), grown));
  if (larger == nullptr) throw std::bad_alloc();
  (void)s.buffer.release();
  s.buffer.reset(larger);
  s.size = grown;
}

std::size_t limitOf(const LineStream& s, std::size_t number) {
  if (!s.limits.onLong) return SIZE_MAX;
  return number == 1 ? s.limits.longestHeading : s.limits.longestLine;
}

// Reads the next chunk, which is validated (validateRead) before anything
// else is read. An unfinished line is read no further than one byte past its
// limit: no byte after the point where it is too long is looked at, so that
// a bad byte there never wins over it. (Not so a run without a space,
// longestWord, in a line of no limit: reads as small as that would make the
// unfinished line be looked through again and again.)
void readChunk(LineStream& s) {
  std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(s.size - s.filled, s.left));
  // makeRoom has moved the unfinished line to the front: it is all that is held.
  const std::size_t limit = limitOf(s, s.lines + 1);
  if (!s.skipping && limit < SIZE_MAX && s.filled <= limit) wanted = std::min(wanted, limit + 1 - s.filled);
  const std::size_t got = readSome(s.file, s.buffer.get() + s.filled, wanted, s.offset + s.filled);
  s.atEnd = got < wanted || got == s.left;
  s.left -= got;
  s.filled += got;
}

// Validates the bytes read after those checked. The first byte that is no
// UTF-8 ends the reading at once: nothing past it is read, so an endless
// input (a device, a pipe that never closes) fails as soon as it shows bad
// bytes.
void validateRead(LineStream& s) {
  if (s.validated) {
    s.checked = s.filled;
    return;
  }
  char* data = s.buffer.get();
  const Utf8Checked utf8 = checkUtf8Chunk(std::string_view(data + s.checked, s.filled - s.checked), !s.atEnd);
  const std::size_t at = s.checked + utf8.valid;
  if (!utf8.bad) {
    s.checked = at;
    return;
  }
  std::size_t from = s.begin;
  if (s.afterCR && from < s.filled && data[from] == '\n') ++from;
  const std::size_t line = s.lines + lineNumberAt(std::string_view(data + from, s.filled - from), at - from);
  throw Error(decodingFailure(s.file.path, line, static_cast<unsigned char>(data[at]), s.offset + at));
}

// Whether onLines may be asked to take lines now.
bool mayTakeLines(const LineStream& s, const std::exception_ptr& failure) {
  return s.onLines && !failure && !s.skipping && s.lines >= 1 && s.lines < s.lastLine;
}

// Asks onLines to take lines of the bytes from `from`, which start a line.
std::size_t takeLines(LineStream& s, const char* from, std::size_t size) {
  if (size == 0) return 0;
  const LinesTaken taken = s.onLines(std::string_view(from, size), s.lastLine - s.lines);
  s.lines += taken.lines;
  return taken.bytes;
}

// Lets onLines take what it can of a chunk just read, before the chunk is
// validated: what it takes is ASCII, so only the rest needs decoding. A
// chunk's lines are handed on only once it is decoded, so should taking
// them fail (out of memory), a byte in it that is no UTF-8 is the failure.
void takeLinesBeforeDecoding(LineStream& s, const std::exception_ptr& failure) {
  if (s.atStart || s.afterCR || !mayTakeLines(s, failure)) return;
  try {
    s.begin += takeLines(s, s.buffer.get() + s.begin, s.filled - s.begin);
  } catch (...) {
    validateRead(s);
    throw;
  }
  s.checked = std::max(s.checked, s.begin);
}

// Runs what takes a line; its failure is kept, and once one is kept no
// further line is taken.
template <class Take>
void takeLine(LineStream& s, std::exception_ptr& failure, Take take) {
  if (s.lines + 1 > s.lastLine) throw changedWhileRead(s.file.path);
  if (failure) return;
  try {
    take();
  } catch (const Error&) {
    failure = std::current_exception();
  }
}

// Within a line too long to hold: drops the checked bytes up to its end.
// True once the line has ended (and been counted).
bool skipToLineEnd(LineStream& s, bool allRead) {
  const char* data = s.buffer.get();
  const std::size_t n = s.checked - s.begin;
  const void* lf = std::memchr(data + s.begin, '\n', n);
  const void* cr = std::memchr(data + s.begin, '\r', lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - (data + s.begin)) : n);
  const char* end = static_cast<const char*>(cr ? cr : lf);
  if (end == nullptr) {
    s.begin = s.checked;
    if (!allRead) return false;
    ++s.lines;  // the file ends with the line
    s.skipping = false;
    return true;
  }
  ++s.lines;
  s.begin = static_cast<std::size_t>(end - data) + 1;
  if (*end == '\r') {
    if (s.begin < s.checked) {
      if (data[s.begin] == '\n') ++s.begin;
    } else {
      s.afterCR = true;
    }
  }
  s.skipping = false;
  return true;
}

// Whether held, the unfinished line, now holds a run of more than
// longestWord bytes without a space or a tab. Only the bytes read since the
// last look are looked through, from their end back to their last space.
bool hasLongWord(LineStream& s, std::string_view held) {
  if (!s.limits.onLongWord) return false;
  const std::uint64_t lineStart = s.offset + s.begin;
  if (s.wordSeen < lineStart) {  // a line of its own since the last look
    s.wordSeen = lineStart;
    s.wordRun = 0;
  }
  const std::string_view fresh = held.substr(static_cast<std::size_t>(s.wordSeen - lineStart));
  std::size_t after = fresh.size();
  while (after > 0 && fresh[after - 1] != ' ' && fresh[after - 1] != '\t') --after;
  s.wordRun = after > 0 ? fresh.size() - after : s.wordRun + fresh.size();
  s.wordSeen = lineStart + held.size();
  return s.wordRun > s.limits.longestWord;
}

// Hands the whole lines of the checked bytes on; the last one, unless the
// file ends with it, may go on in the next piece and stays in the buffer,
// unless it is already longer than its limit. Once onLine has failed, lines
// are only counted, for a later decoding failure's line number.
void handOnLines(LineStream& s, const LineCallback& onLine, std::exception_ptr& failure) {
  if (s.atStart) {
    if (s.filled < kByteOrderMark.size() && !s.atEnd) return;
    if (std::string_view(s.buffer.get(), s.filled).starts_with(kByteOrderMark)) s.begin = kByteOrderMark.size();
    s.atStart = false;
  }
  const bool allRead = s.atEnd && s.checked == s.filled;
  if (s.skipping && !skipToLineEnd(s, allRead)) return;
  if (s.afterCR && s.begin < s.checked) {
    if (s.buffer.get()[s.begin] == '\n') ++s.begin;
    s.afterCR = false;
  }
  LineCursor cursor = lineCursor(std::string_view(s.buffer.get() + s.begin, s.checked - s.begin));
  std::string_view line;
  for (;;) {
    if (mayTakeLines(s, failure)) {
      cursor.pos += takeLines(s, cursor.pos, static_cast<std::size_t>(cursor.end - cursor.pos));
      s.begin = static_cast<std::size_t>(cursor.pos - s.buffer.get());
    }
    if (!nextLine(cursor, line)) break;
    const char* lineEnd = line.data() + line.size();
    if (lineEnd == cursor.end) {
      if (!allRead) break;
    } else if (*lineEnd == '\r' && lineEnd + 1 == cursor.end) {
      s.afterCR = true;
    }
    const std::size_t number = s.lines + 1;
    const std::size_t limit = limitOf(s, number);
    const bool tooLong = line.size() > limit;
    takeLine(s, failure, [&] {
      if (tooLong) {
        s.limits.onLong(number, line.substr(0, limit));
      } else {
        onLine(line);
      }
    });
    ++s.lines;
    if (tooLong && failure) {
      s.stopped = true;
      return;
    }
    s.begin = static_cast<std::size_t>(cursor.pos - s.buffer.get());
  }
  // The unfinished line, once it is longer than its limit, or than any of
  // its words may be, is told of and dropped; its end is looked for in the
  // chunks that follow.
  const std::size_t number = s.lines + 1;
  const std::size_t limit = limitOf(s, number);
  if (allRead || s.skipping) return;
  const std::string_view held(s.buffer.get() + s.begin, s.checked - s.begin);
  if (held.size() > limit) {
    takeLine(s, failure, [&] { s.limits.onLong(number, held.substr(0, limit)); });
  } else if (number > 1 && hasLongWord(s, held)) {
    takeLine(s, failure, [&] { s.limits.onLongWord(number, held); });
  } else {
    return;
  }
  s.skipping = true;
  s.begin = s.checked;
  if (failure) s.stopped = true;
}

// The stream's buffer while it reads: a chunk's room to start with, given
// back (to be kept for the next stream) when the reading ends.
struct HeldBuffer {
  LineStream& s;
  explicit HeldBuffer(LineStream& stream) : s(stream) {
    s.buffer.reset(takeBuffer(kChunk));
    if (!s.buffer) throw std::bad_alloc();
    s.size = kChunk;
  }
  HeldBuffer(const HeldBuffer&) = delete;
  HeldBuffer& operator=(const HeldBuffer&) = delete;
  ~HeldBuffer() {
    // A buffer grown for a long line is not kept.
    if (s.size == kChunk) {
      giveBackBuffer(s.buffer.release(), kChunk);
    } else {
      s.buffer.reset();
    }
  }
};

// Hands every line of the stream on, to the end of the file or the piece.
void streamLines(LineStream& s, const LineCallback& onLine) {
  const HeldBuffer held(s);
  std::exception_ptr failure;
  // Once a line has failed, the rest of a regular file is read only to be
  // decoded, unless every byte was decoded before. Not so a line too long to
  // hold, which no reading on can make right, nor a pipe or a device, which
  // may never end: their reading ends with the failure.
  const auto readsOnAfter = [&] { return !failure || (!s.validated && !s.stopped && s.file.regular); };
  while (!s.atEnd && readsOnAfter()) {
    makeRoom(s);
    readChunk(s);
    takeLinesBeforeDecoding(s, failure);
    validateRead(s);
    handOnLines(s, onLine, failure);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::string decodingFailure(const std::string& path, std::size_t line, unsigned char bad, std::uint64_t offset) {
  if (bad == 0) {
    return lineWhere(path, line) + "the file holds a NUL byte at byte offset " + std::to_string(offset) +
           ", which no text does (a file zero-filled by a crash?)";
  }
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(bad));
  return lineWhere(path, line) + "Failed to decode data using encoding 'utf-8': invalid byte " + byte +
         " at byte offset " + std::to_string(offset);
}

Error longLineFailure(const std::string& path, std::size_t number, std::string_view start, std::size_t limit,
                      std::string_view what, std::string_view needer) {
  return Error(lineWhere(path, number) + std::string(what) + " is longer than " + std::to_string(limit) +
               " bytes, more than any " + std::string(needer) + " needs; it starts " + quotedStart(start, 40));
}

Error changedWhileRead(const std::string& path) {
  return cannotRead(path, "the file changed while it was read");
}

Utf8Checked checkUtf8Chunk(std::string_view bytes, bool moreToRead) {
  const std::size_t bad = findNonText(bytes);
  if (bad == std::string_view::npos) return {bytes.size(), false};
  // Perhaps a sequence that the next chunk completes; a NUL is bad at once.
  if (moreToRead && bytes[bad] != '\0' && bad + 4 > bytes.size()) return {bad, false};
  return {bad, true};
}

std::size_t streamLineRange(const InputFile& file, const LineRange& range, const LineCallback& onLine,
                            const LineLimits& limits, const LinesCallback& onLines) {
  LineStream s{file, limits, onLines, range.length, range.validated, range.lastLine, {}};
  s.offset = range.begin;
  s.lines = range.linesBefore;
  s.atStart = range.begin == 0;
  s.atEnd = range.length == 0;
  streamLines(s, onLine);
  return s.lines;
}

void streamTextLines(const InputFile& file, const LineCallback& onLine, const LineLimits& limits,
                     const LinesCallback& onLines) {
  readUnchanged(file, [&] {
    try {
      streamLineRange(file, LineRange{}, onLine, limits, onLines);
    } catch (const std::bad_alloc&) {
      throw outOfMemoryWhileReading(file.path);
    }
  });
}

void streamTextLines(const std::string& path, const LineCallback& onLine, const LineLimits& limits,
                     const LinesCallback& onLines) {
  const InputFile file = openInput(path);
  streamTextLines(file, onLine, limits, onLines);
}

namespace {

// The line breaks a LineCursor counts in bytes: each line feed, and each
// carriage return that no line feed follows within them. The bytes never end
// with a carriage return that a line feed after them would pair with.
std::size_t cursorBreaks(std::string_view bytes) {
  std::size_t breaks = 0;
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) ++breaks;
  for (std::size_t at = bytes.find('\r'); at != std::string_view::npos; at = bytes.find('\r', at + 1)) {
    if (at + 1 == bytes.size() || bytes[at + 1] != '\n') ++breaks;
  }
  return breaks;
}

// The size of the line at the start of bytes with its line end (a line
// feed, a carriage return and a line feed, or a carriage return alone), or 0
// while its end is not among them: a carriage return at their end may be
// followed by a line feed, unless allRead.
std::size_t lineWithEnd(std::string_view bytes, bool allRead) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\n') return at + 1;
    if (bytes[at] != '\r') continue;
    if (at + 1 < bytes.size()) return at + (bytes[at + 1] == '\n' ? 2 : 1);
    return allRead ? at + 1 : 0;
  }
  return 0;
}

// Drops the checked bytes of a line that is not held (too long, or read
// after a failure only to be decoded) up to the end of the line when
// toLineEnd, else all of them, keeping s.lines in step with the LineCursor
// count that a decoding failure is reported at. A carriage return at the end
// of the checked bytes stays, since a line feed may follow it. True once the
// line has ended.
bool dropUnheld(LineStream& s, bool toLineEnd, bool allRead) {
  const char* data = s.buffer.get();
  const std::size_t n = s.checked - s.begin;
  const std::size_t ended = toLineEnd ? lineWithEnd(std::string_view(data + s.begin, n), allRead) : 0;
  std::size_t dropped = ended > 0 ? ended : n;
  if (ended == 0 && !allRead && dropped > 0 && data[s.begin + dropped - 1] == '\r') --dropped;
  s.lines += cursorBreaks(std::string_view(data + s.begin, dropped));
  s.begin += dropped;
  return ended > 0 || allRead;
}

// The bytes of a line without its line end.
std::size_t withoutLineFeed(std::string_view line) {
  if (line.ends_with("\r\n")) return line.size() - 2;
  return line.size() - (line.ends_with('\n') || line.ends_with('\r') ? 1 : 0);
}

// Hands the whole lines (each with its line end) of the checked bytes on, as
// handOnLines does; number counts them.
void handOnLineFeedLines(LineStream& s, std::size_t& number, const LineCallback& onLine,
                         std::exception_ptr& failure) {
  if (s.atStart) {
    if (s.filled < kByteOrderMark.size() && !s.atEnd) return;
    if (std::string_view(s.buffer.get(), s.filled).starts_with(kByteOrderMark)) s.begin = kByteOrderMark.size();
    s.atStart = false;
  }
  const bool allRead = s.atEnd && s.checked == s.filled;
  if (s.skipping) {
    if (!dropUnheld(s, true, allRead)) return;
    s.skipping = false;
  }
  const char* data = s.buffer.get();
  while (s.begin < s.checked && !failure) {
    const std::size_t n = s.checked - s.begin;
    const std::size_t ended = lineWithEnd(std::string_view(data + s.begin, n), allRead);
    if (ended == 0 && !allRead) break;
    const std::size_t size = ended > 0 ? ended : n;
    const std::string_view line(data + s.begin, size);
    const std::size_t limit = limitOf(s, ++number);
    takeLine(s, failure, [&] {
      if (withoutLineFeed(line) > limit) {
        s.limits.onLong(number, line.substr(0, limit));
      } else {
        onLine(line);
      }
    });
    s.lines += cursorBreaks(line);
    s.begin += size;
  }
  // After a failure nothing is handed on: the rest is only decoded, and
  // counted in lines for where a bad byte is.
  if (failure) {
    (void)dropUnheld(s, false, allRead);
    return;
  }
  // The unfinished line, once it is longer than its limit, is told of and
  // dropped; its end is looked for in the chunks that follow.
  if (allRead || s.begin == s.checked) return;
  const std::string_view held(data + s.begin, s.checked - s.begin);
  const std::size_t limit = limitOf(s, number + 1);
  if (held.size() - (held.ends_with('\r') ? 1 : 0) <= limit) return;
  ++number;
  takeLine(s, failure, [&] { s.limits.onLong(number, held.substr(0, limit)); });
  s.skipping = true;
  (void)dropUnheld(s, false, false);  // no line end is among the bytes held
}

void streamLineFeedLinesOnce(const InputFile& file, const LineCallback& onLine, const LineLimits& limits) {
  static const LinesCallback noLines;
  try {
    LineStream s{file, limits, noLines, UINT64_MAX, false, SIZE_MAX, {}};
    const HeldBuffer held(s);
    std::exception_ptr failure;
    std::size_t number = 0;
    // As streamLines reads on: a pipe or a device no further than a failure.
    while (!s.atEnd && (!failure || s.file.regular)) {
      makeRoom(s);
      readChunk(s);
      validateRead(s);
      handOnLineFeedLines(s, number, onLine, failure);
    }
    if (failure) std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhileReading(file.path);
  }
}

}  // namespace

void streamLineFeedLines(const InputFile& file, const LineCallback& onLine, const LineLimits& limits) {
  readUnchanged(file, [&] { streamLineFeedLinesOnce(file, onLine, limits); });
}
