#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/input-file.h"
#include "platform/line-stream.h"

// A piece of a text file: whole lines, to be read on a thread of its own.
struct TextPiece {
  std::uint64_t begin, end;  // byte range in the file
  std::size_t firstLine;     // line number of its first line, from 1
  std::size_t lines;         // lines in it
};

// Cuts a regular file into up to count pieces of whole lines (each cut made
// after a line feed), reading and validating every byte on several threads
// first: the failures are readTextFile's, the first byte that is no text in
// the file winning. Given longest (at least 64 KiB), the first line
// longer than that ends the look: nothing past its first longest + 1 bytes is
// read, and the last piece ends there, so that reading its lines with that
// limit fails at that line, as a line stream would.
std::vector<TextPiece> cutTextFile(const InputFile& file, std::size_t count, std::size_t longest = SIZE_MAX);

// The lines of one piece, as streamTextLines gives them for the whole file.
// A piece that no longer holds the lines it was cut with (the file was
// changed where it lies while it was read) fails with "Cannot read file:
// PATH: the file changed while it was read": never more lines than counted;
// so does each piece, once read, of a file written in place since it was
// opened (failIfChanged).
void streamTextPieceLines(const InputFile& file, const TextPiece& piece, const LineCallback& onLine,
                          const LineLimits& limits = {}, const LinesCallback& onLines = {});
