#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/input-file.h"

// The lines of a text file, as readTextFile and a LineCursor over its text
// would give them, read a piece at a time so that the whole text is never
// held. The failures are readTextFile's, taking precedence as there: when
// onLine throws an Error, no further line is handed to it, but the rest of a
// regular file is still read and decoded, and a failure to read or decode it
// is the one thrown; otherwise onLine's own failure is. A pipe or a device,
// which may never end, is read no further once a line has failed. Nothing is
// read past the first byte that is no text (no UTF-8, or a NUL). A regular
// file written in place meanwhile fails as failIfChanged says. Running out
// of memory, onLine's included, fails with "out of memory while reading
// PATH".
//
// A line longer than its limit is never held: onLong is told its number and
// its first bytes (as many as the limit) instead of onLine being handed it.
// Should onLong throw, nothing more is read and that failure (or an earlier
// line's) is the one thrown; else reading goes on after its end. The heading
// line (line 1) has a limit of its own; without onLong, every line is
// handed to onLine, however long.
using LineCallback = std::function<void(std::string_view line)>;
using LongLineCallback = std::function<void(std::size_t number, std::string_view start)>;
struct LineLimits {
  std::size_t longestHeading = SIZE_MAX;  // bytes of line 1
  std::size_t longestLine = SIZE_MAX;     // bytes of any later line
  LongLineCallback onLong;
  // A data line may have no limit of its own and still hold no run of more
  // than longestWord bytes without a space or a tab (an array's, whose
  // values are short but whose lines need not be): onLongWord is told the
  // line's number and all of it read so far once it holds a longer run, and
  // the line is then passed over as a long one is.
  std::size_t longestWord = SIZE_MAX;
  LongLineCallback onLongWord;
};
//
// onLines, where given, takes the lines of a file's common form many at a
// time, in place of onLine, so that they cost no call each: handed the bytes
// from the start of a data line (never line 1) to the end of those read so
// far, it takes as many whole lines from their front as it reads, at most
// mostLines, and says how many bytes and lines it took. A line it takes must
// end with LF or CR LF, be no longer than a data line's limit and be all
// ASCII with no NUL byte: it makes sure of that itself, since the bytes it is handed may not
// have been decoded yet, and those it takes are not decoded again. What it
// leaves is handed to onLine as always, and it is asked again after each
// line onLine is handed; never once onLine has failed. It throws nothing
// but std::bad_alloc.
struct LinesTaken {
  std::size_t bytes = 0;
  std::size_t lines = 0;
};
using LinesCallback = std::function<LinesTaken(std::string_view bytes, std::size_t mostLines)>;

// The length of the line end at the start of bytes that a reader of many
// lines at once may take, LF or CR LF; 0 for anything else.
inline std::size_t takenLineEndAt(std::string_view bytes) {
  if (bytes.starts_with('\n')) return 1;
  return bytes.starts_with("\r\n") ? 2 : 0;
}
// The failure of a line longer than limit, whose start onLong was told:
// "PATH:LINE: WHAT is longer than LIMIT bytes, more than any NEEDER needs;
// it starts "..."", quoting a few characters of it, never a character cut.
Error longLineFailure(const std::string& path, std::size_t number, std::string_view start, std::size_t limit,
                      std::string_view what, std::string_view needer);

void streamTextLines(const InputFile& file, const LineCallback& onLine, const LineLimits& limits = {},
                     const LinesCallback& onLines = {});
void streamTextLines(const std::string& path, const LineCallback& onLine, const LineLimits& limits = {},
                     const LinesCallback& onLines = {});

// A failure that ends the reading at once when onLine or onLong throws it:
// nothing more of the file is read or decoded, so a failure that no later
// byte can change (a heading too long to be one, a line too long to be
// read) is told at once even of an input that never ends, a device or a
// pipe. The reader lets it through as it is, for the caller to throw its
// error; it is no Error, so that it is never kept as one while the rest of
// the file is decoded.
struct StopReading {
  Error error;
};

// The lines of a text file as a reader takes them that copies every byte
// but for what it replaces (a PEST template's): a line ends where a
// LineCursor ends it, at a line feed, a carriage return and a line feed, or
// a carriage return alone, and is handed on with its line end; the last
// line is handed on whether or not a line end ends it. Reading, decoding and their
// failures are streamTextLines's, a byte that is no UTF-8 reported at the
// line a LineCursor would count; a line's limit counts its bytes without
// its line end, and onLong is told the line's number.
void streamLineFeedLines(const InputFile& file, const LineCallback& onLine, const LineLimits& limits = {});
