#pragma once

// What the files that read inputs (input-file, file-read, line-stream,
// text-pieces) share among themselves; nothing outside them includes it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/input-file.h"
#include "platform/line-stream.h"

// Reads up to size bytes at offset (for a regular file; a stream reads on
// from where it is); fewer only at the end of the file, which for a regular
// file is the size it had when it was opened. Fails with "Cannot read file",
// the path and the system's error text.
std::size_t readSome(const InputFile& file, char* into, std::size_t size, std::uint64_t offset);

// The bytes read at a time, by a line stream and by a look at a piece. No
// faster at 256 KiB (paired runs, pinned and on all cores), which held 2 MiB
// more while ten arrays were read at once.
inline constexpr std::size_t kChunk = std::size_t{64} * 1024;

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// How far a chunk of bytes read is text: UTF-8 without a NUL byte. A
// sequence may be cut by the chunk's end: while more of the file or the
// piece is still to be read, a
// byte that is no UTF-8 within the chunk's last three (a sequence has at most
// four) is carried, to be checked again with the bytes that follow it,
// instead of being reported.
struct Utf8Checked {
  std::size_t valid;  // leading bytes known to be UTF-8; the rest is carried, or starts with the bad byte
  bool bad;           // bytes[valid] is a byte that is no UTF-8
};
Utf8Checked checkUtf8Chunk(std::string_view bytes, bool moreToRead);

// "PATH:LINE: Failed to decode data using encoding 'utf-8': invalid byte 0xHH
// at byte offset OFFSET", or for a NUL byte "PATH:LINE: the file holds a NUL
// byte at byte offset OFFSET, which no text does (a file zero-filled by a
// crash?)".
std::string decodingFailure(const std::string& path, std::size_t line, unsigned char bad, std::uint64_t offset);

// "Cannot read file: PATH: the file changed while it was read".
Error changedWhileRead(const std::string& path);

// The part of a file a line stream reads: the whole file, or one piece.
struct LineRange {
  std::uint64_t begin = 0;            // file offset of its first byte
  std::uint64_t length = UINT64_MAX;  // bytes in it: by default, all to the end of the file
  std::size_t linesBefore = 0;        // lines of the file before it
  std::size_t lastLine = SIZE_MAX;    // the number of the last line it may hold; one more fails as changedWhileRead
  bool validated = false;             // every byte of it was checked before, and is not checked again
};

// Hands every line of the range on, as streamTextLines does for the whole
// file, and returns the number of the last line there was (linesBefore when
// none). Running out of memory is left to the caller: it throws
// std::bad_alloc.
std::size_t streamLineRange(const InputFile& file, const LineRange& range, const LineCallback& onLine,
                            const LineLimits& limits, const LinesCallback& onLines = {});
