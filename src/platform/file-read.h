#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

// An input, opened once: its kind and size are taken from the descriptor when
// it is opened, and every byte read of it, piece by piece or on several
// threads, is read through that descriptor. A file replaced (renamed over)
// while it is read is therefore read entirely as the version that was
// opened; of a regular file nothing is read past the size it had then.
struct InputFile {
  std::string path;
  int fd = -1;
  bool regular = false;     // a regular file: sized, and read by offset
  std::uint64_t size = 0;   // a regular file's size when it was opened; 0 for a stream

  InputFile() = default;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
};

// Opens path for reading. Fails with "Cannot open file", the path and the
// system's error text. When the process has no descriptor to spare (EMFILE,
// ENFILE: a low "ulimit -n"), waits for another file of this process to
// close, and fails only when none is open.
InputFile openInput(const std::string& path);

// The whole file as bytes. Fails with "Cannot open file" (or "Cannot read
// file") followed by the path and the system's error text.
std::string readWholeFile(const std::string& path);

// The whole file as UTF-8 text: every byte is validated before any line is
// looked at, and a byte-order mark at the very start is dropped. Invalid
// UTF-8 fails with "Failed to decode data using encoding 'utf-8'", the path,
// and the line and byte offset of the bad byte.
std::string readTextFile(const std::string& path);

// True when path names something that exists but is neither a regular file
// nor a directory: a pipe or a device, which may block or never end.
bool isPipeOrDevice(const std::string& path);

// True when something of that name exists.
bool fileExists(const std::string& path);

// The file's size, or 0 when the system gives none: a hint for planning.
std::size_t fileSizeHint(const std::string& path);

// The lines of a text file, as readTextFile and a LineCursor over its text
// would give them, read a piece at a time so that the whole text is never
// held. The failures are readTextFile's, taking precedence as there: when
// onLine throws an Error, no further line is handed to it, but the rest of
// the file is still read and decoded, and a failure to read or decode it is
// the one thrown; otherwise onLine's own failure is. Nothing is read past the
// first byte that is no UTF-8. Running out of memory, onLine's included,
// fails with "out of memory while reading PATH".
//
// A line longer than its limit is never held: onLong is told its number and
// its first bytes (as many as the limit) instead of onLine being handed it,
// and reading goes on after its end. The heading line (line 1) has a limit of
// its own, since it is never interpreted; without onLong, every line is
// handed to onLine, however long.
using LineCallback = std::function<void(std::string_view line)>;
using LongLineCallback = std::function<void(std::size_t number, std::string_view start)>;
struct LineLimits {
  std::size_t longestHeading = SIZE_MAX;  // bytes of line 1
  std::size_t longestLine = SIZE_MAX;     // bytes of any later line
  LongLineCallback onLong;
};
void streamTextLines(const InputFile& file, const LineCallback& onLine, const LineLimits& limits = {});
void streamTextLines(const std::string& path, const LineCallback& onLine, const LineLimits& limits = {});

// A piece of a text file: whole lines, to be read on a thread of its own.
struct TextPiece {
  std::uint64_t begin, end;  // byte range in the file
  std::size_t firstLine;     // line number of its first line, from 1
  std::size_t lines;         // lines in it
};

// Cuts a regular file into up to count pieces of whole lines (each cut made
// after a line feed), reading and validating every byte on several threads
// first: the failures are readTextFile's, the first byte that is no UTF-8
// in the file winning.
std::vector<TextPiece> cutTextFile(const InputFile& file, std::size_t count);

// The lines of one piece, as streamTextLines gives them for the whole file.
// A piece that no longer holds the lines it was cut with (the file was
// changed where it lies while it was read) fails with "Cannot read file:
// PATH: the file changed while it was read": never more lines than counted.
void streamTextPieceLines(const InputFile& file, const TextPiece& piece, const LineCallback& onLine,
                          const LineLimits& limits = {});

// Room for count elements, reserved before path is read from a hint of its
// size: running out of memory here fails as the reading itself would.
template <class Vector>
void reserveForReading(Vector& elements, std::size_t count, const std::string& path) {
  try {
    elements.reserve(count);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhileReading(path);
  }
}

// Walks a text line by line. Lines end at LF, CR LF or a lone CR; the
// terminators are not part of the line; a terminator at the very end adds no
// empty line, and an empty text has no lines.
struct LineCursor {
  const char* pos;
  const char* end;
  const char* lf;  // next line feed at or after pos, or end; kept between calls
                   // so that a text of lone CRs is not searched again per line
  bool anyCR;      // the text holds a CR at all: most hold none, and then no
                   // line needs a search for one
};

inline LineCursor lineCursor(std::string_view text) {
  return {text.data(), text.data() + text.size(), nullptr, std::memchr(text.data(), '\r', text.size()) != nullptr};
}

inline bool nextLine(LineCursor& c, std::string_view& line) {
  if (c.pos == c.end) return false;
  if (c.lf == nullptr || c.lf < c.pos) {
    const void* found = std::memchr(c.pos, '\n', static_cast<std::size_t>(c.end - c.pos));
    c.lf = found ? static_cast<const char*>(found) : c.end;
  }
  const auto length = static_cast<std::size_t>(c.lf - c.pos);
  if (const void* cr = c.anyCR ? std::memchr(c.pos, '\r', length) : nullptr) {
    const char* at = static_cast<const char*>(cr);
    line = std::string_view(c.pos, static_cast<std::size_t>(at - c.pos));
    c.pos = at + 1;
    if (c.pos != c.end && *c.pos == '\n') ++c.pos;
    return true;
  }
  line = std::string_view(c.pos, length);
  c.pos = c.lf == c.end ? c.end : c.lf + 1;
  return true;
}

// Line number (from 1, as an editor counts) of the byte at offset.
std::size_t lineNumberAt(std::string_view text, std::size_t offset);
