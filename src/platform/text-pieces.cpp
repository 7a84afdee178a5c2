#include "platform/text-pieces.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/features.h"
#include "platform/parallel.h"
#include "platform/read-internal.h"
#include "platform/word-bytes.h"

#if PM_HAS_SSE2
#include <emmintrin.h>
#endif

namespace {

#if PM_HAS_SSE2
// Sixteen bytes at a time (every x86-64 has SSE2): a line feed compares to
// 0xFF, that is -1, which subtracted from a byte counter adds one. Before any
// of the sixteen counters could pass 255, _mm_sad_epu8 sums them into two
// 64-bit halves. Four times the speed of the eight-byte words below (20 GB/s
// against 5 on table lines, one core of the bench machine).
std::size_t countLineFeeds(std::string_view text) {
  const __m128i feed = _mm_set1_epi8('\n');
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t count = 0;
  std::size_t i = 0;
  while (n - i >= 16) {
    __m128i counters = _mm_setzero_si128();
    const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 255);
    for (std::size_t b = 0; b < blocks; ++b, i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, feed));
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}
#else
// The line feeds in text, eight bytes at a time, by the exact test (the
// count needs every mark right). Thirty-two bytes without a line feed, as in
// a long line, cost one test.
std::uint64_t lineFeedBits(const char* p) { return bytesEqualTo(wordAt(p), '\n'); }

std::size_t countLineFeeds(std::string_view text) {
  const auto bytesSet = [](std::uint64_t feeds) { return static_cast<std::size_t>(markedByteCount(feeds)); };
  std::size_t count = 0;
  std::size_t i = 0;
  const char* p = text.data();
  for (; i + 32 <= text.size(); i += 32) {
    const std::uint64_t a = lineFeedBits(p + i), b = lineFeedBits(p + i + 8);
    const std::uint64_t c = lineFeedBits(p + i + 16), d = lineFeedBits(p + i + 24);
    if ((a | b | c | d) == 0) continue;
    count += bytesSet(a) + bytesSet(b) + bytesSet(c) + bytesSet(d);
  }
  for (; i < text.size(); ++i) count += text[i] == '\n';
  return count;
}
#endif

// What a first look at one piece found: its line terminators, and the first
// byte in it that is no UTF-8, if any.
struct PieceCheck {
  std::size_t terminators = 0;
  bool endsWithTerminator = false;
  bool startsWithMark = false;  // the file's byte-order mark, for the piece at offset 0
  bool bad = false;
  std::size_t terminatorsBeforeBad = 0;
  std::uint64_t badOffset = 0;
  unsigned char badByte = 0;
  bool tooLong = false;         // a line longer than the longest: the piece was looked at no further
  std::uint64_t longStart = 0;  // file offset where that line starts (past a byte-order mark)
};

// The bytes of the line that bytes end in, where the line had run bytes
// before them: run plus all of them where no terminator is among them, else
// those after the last.
std::uint64_t lineRunAfter(std::string_view bytes, std::uint64_t run) {
  const std::size_t last = bytes.find_last_of("\r\n");
  return last == std::string_view::npos ? run + bytes.size() : bytes.size() - last - 1;
}

// Where in the file the line starts that bytes, read at offset after run
// bytes of that line, take past longest bytes; UINT64_MAX where they do not.
// longest is at least a chunk, so the only line of a chunk that can pass it
// is the one the chunk starts in.
std::uint64_t longLineStart(std::string_view bytes, std::uint64_t offset, std::uint64_t run, std::size_t longest) {
  const std::size_t first = std::min(bytes.find_first_of("\r\n"), bytes.size());
  return run + first > longest ? offset - run : UINT64_MAX;
}

// Reads [begin, end) of the file, validating it and counting its line
// terminators (LF, CR LF, lone CR) as LineCursor ends lines. A line longer
// than longest ends the look at once: nothing past its first longest + 1
// bytes is read, as a line stream reads nothing past them.
PieceCheck checkPiece(const InputFile& file, std::uint64_t begin, std::uint64_t end, std::size_t longest) {
  PieceCheck check;
  std::uint64_t run = 0;  // bytes of the line the bytes looked at end in
  std::vector<char> chunk(kChunk + 4);
  std::size_t carried = 0;  // bytes of a sequence cut off by the last chunk's end
  bool pendingCR = false;   // the last byte looked at was a CR
  std::uint64_t offset = begin;  // file offset of chunk[0]
  for (std::uint64_t left = end - begin; left > 0 || carried > 0;) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, left));
    const std::size_t got = readSome(file, chunk.data() + carried, wanted, offset + carried);
    left = got < wanted ? 0 : left - got;
    const std::size_t filled = carried + got;
    std::string_view bytes(chunk.data(), filled);
    std::size_t mark = 0;  // the byte-order mark, which is no byte of line 1
    if (offset == 0 && bytes.starts_with(kByteOrderMark)) {
      check.startsWithMark = true;
      mark = kByteOrderMark.size();
    }
    // Where a line passes longest, the bytes after that point are not
    // looked at, as a line stream reads none: a bad byte there never wins
    // over the line (nor one cut off by that point).
    const std::uint64_t lineStart = longLineStart(bytes.substr(mark), offset + mark, run, longest);
    if (lineStart != UINT64_MAX) {
      bytes = bytes.substr(0, static_cast<std::size_t>(lineStart + longest + 1 - offset));
      check.tooLong = true;
      check.longStart = lineStart;
    }
    const Utf8Checked utf8 = checkUtf8Chunk(bytes, left > 0 || check.tooLong);
    const std::size_t valid = utf8.valid;
    if (utf8.bad) {
      check.bad = true;
      check.badOffset = offset + valid;
      check.badByte = static_cast<unsigned char>(bytes[valid]);
    }
    if (!pendingCR && std::memchr(bytes.data(), '\r', valid) == nullptr) {
      check.terminators += countLineFeeds(bytes.substr(0, valid));
    } else {
      for (std::size_t i = 0; i < valid; ++i) {
        const char c = bytes[i];
        if (pendingCR) {
          pendingCR = false;
          if (c != '\n') ++check.terminators;  // a lone CR
        }
        if (c == '\n') {
          ++check.terminators;
        } else if (c == '\r') {
          pendingCR = true;
        }
      }
    }
    if (check.bad) {
      if (pendingCR) ++check.terminators;  // followed by the bad byte, not by a LF
      check.terminatorsBeforeBad = check.terminators;
      return check;
    }
    if (check.tooLong) return check;
    run = lineRunAfter(bytes.substr(0, valid).substr(std::min(mark, valid)), run);
    if (valid > 0) check.endsWithTerminator = bytes[valid - 1] == '\n' || bytes[valid - 1] == '\r';
    carried = filled - valid;
    std::memmove(chunk.data(), chunk.data() + valid, carried);
    offset += valid;
    if (got == 0 && left == 0) break;
  }
  if (pendingCR) ++check.terminators;
  return check;
}

// The first line start at or after offset and before end: the byte after
// the next LF, or end when there is none.
std::uint64_t lineStartFrom(const InputFile& file, std::uint64_t offset, std::uint64_t end) {
  if (offset == 0) return 0;
  // Small reads first: a line end is most often a few bytes away.
  std::vector<char> chunk(4096);
  for (std::uint64_t at = offset - 1; at < end;) {
    const std::size_t got =
        readSome(file, chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at)), at);
    if (got == 0) break;
    if (const void* lf = std::memchr(chunk.data(), '\n', got)) {
      return at + static_cast<std::size_t>(static_cast<const char*>(lf) - chunk.data()) + 1;
    }
    at += got;
    if (chunk.size() < kChunk) chunk.resize(kChunk);
  }
  return end;
}

}  // namespace

std::vector<TextPiece> cutTextFile(const InputFile& file, std::size_t count, std::size_t longest) {
  try {
    const std::uint64_t size = file.size;
    std::vector<std::uint64_t> starts{0};
    // Each cut is looked for only so far past where it would fall: where no
    // line ends there (a file of zeros, say), the pieces on both sides become
    // one, and the bytes are not searched once more for each cut.
    constexpr std::uint64_t kCutSearch = std::uint64_t{1} << 20;
    for (std::size_t k = 1; k < count; ++k) {
      const std::uint64_t at = std::max(size / count * k, starts.back());
      const std::uint64_t searched = std::min(size, at + std::min(kCutSearch, size - at));
      const std::uint64_t start = lineStartFrom(file, at, searched);
      if (start > starts.back() && start < searched) starts.push_back(start);
    }
    starts.push_back(size);
    const std::size_t pieces = starts.size() - 1;
    std::vector<PieceCheck> checks(pieces);
    runConcurrently(pieces, [&](std::size_t k) { checks[k] = checkPiece(file, starts[k], starts[k + 1], longest); });

    std::vector<TextPiece> result(pieces);
    std::size_t lines = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
      if (checks[k].bad) throw Error(decodingFailure(file.path, lines + checks[k].terminatorsBeforeBad + 1,
                                                     checks[k].badByte, checks[k].badOffset));
      if (checks[k].tooLong) {
        // The last piece, which ends one byte past the long line's limit.
        result.resize(k + 1);
        result[k] = {starts[k], checks[k].longStart + longest + 1, lines + 1, checks[k].terminators + 1};
        return result;
      }
      result[k] = {starts[k], starts[k + 1], lines + 1, checks[k].terminators};
      lines += checks[k].terminators;
    }
    // The last line needs no terminator; a byte-order mark alone is no line.
    TextPiece& last = result.back();
    const bool onlyMark = last.begin == 0 && checks.back().startsWithMark && last.end == kByteOrderMark.size();
    if (last.end > last.begin && !checks.back().endsWithTerminator && !onlyMark) ++last.lines;
    return result;
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhileReading(file.path);
  }
}

namespace {

void streamPieceLines(const InputFile& file, const TextPiece& piece, const LineCallback& onLine,
                      const LineLimits& limits, const LinesCallback& onLines) {
  try {
    LineRange range;
    range.begin = piece.begin;
    range.length = piece.end - piece.begin;
    range.linesBefore = piece.firstLine - 1;
    range.lastLine = piece.firstLine - 1 + piece.lines;
    range.validated = true;
    // Fewer lines than were counted: the bytes are no longer those that were cut.
    if (streamLineRange(file, range, onLine, limits, onLines) != range.lastLine) throw changedWhileRead(file.path);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhileReading(file.path);
  }
}

}  // namespace

void streamTextPieceLines(const InputFile& file, const TextPiece& piece, const LineCallback& onLine,
                          const LineLimits& limits, const LinesCallback& onLines) {
  // Every piece, once read, asks whether the file was written meanwhile: the
  // last to end asks after every byte of the file has been read.
  readUnchanged(file, [&] { streamPieceLines(file, piece, onLine, limits, onLines); });
}
