#include "input/line-shape.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "input/array-values.h"
#include "input/line-shape-paths.h"
#include "platform/digits.h"
#include "platform/double.h"
#include "platform/features.h"
#include "platform/word-bytes.h"

#if PM_HAS_SSE2
#include <emmintrin.h>
#endif
#if PM_HAS_AVX2_PATHS
#include <immintrin.h>
#endif

namespace {

// The reference: one byte at a time.
inline char classOf(char c) {
  if (static_cast<unsigned char>(c - '0') <= 9) return '0';
  return c == '-' ? '+' : c;
}

// Eight bytes at a time, by the exact tests (every byte's class is asked):
// each mark spread over its whole byte, the digits become '0' and the '-'
// bytes '+'.
inline std::uint64_t classesOfWord(std::uint64_t word) {
  const std::uint64_t digit = ((nonDigitBytes(word) ^ kHighBits) >> 7) * 0xFF;
  const std::uint64_t minus = (bytesEqualTo(word, '-') >> 7) * 0xFF;
  return (word & ~(digit | minus)) | (byteCopies('0') & digit) | (byteCopies('+') & minus);
}

// Each path compares from byte i on, as far as its width goes (the last
// bytes of a line at least as long as one block as one more block that
// overlaps the ones before), and leaves i at the first byte it did not
// compare; false as soon as a class differs.
bool sameBytes(std::string_view line, std::string_view classes, std::size_t& i) {
  for (; i < line.size(); ++i) {
    if (classOf(line[i]) != classes[i]) return false;
  }
  return true;
}

bool sameWord(const char* line, const char* classes) {
  std::uint64_t word, shape;
  std::memcpy(&word, line, 8);
  std::memcpy(&shape, classes, 8);
  return classesOfWord(word) == shape;
}

// A path's loop over blocks of kWidth bytes, the rest as one more block that
// overlaps the ones before. (The AVX2 path writes the same loop out in a
// function compiled for AVX2, so that its blocks are inlined there.)
template <std::size_t kWidth, bool (*kSameBlock)(const char*, const char*)>
bool sameInBlocks(std::string_view line, std::string_view classes, std::size_t& i) {
  for (; i + kWidth <= line.size(); i += kWidth) {
    if (!kSameBlock(line.data() + i, classes.data() + i)) return false;
  }
  if (i < line.size() && line.size() >= kWidth) {
    i = line.size();
    return kSameBlock(line.data() + i - kWidth, classes.data() + i - kWidth);
  }
  return true;
}

bool sameWords(std::string_view line, std::string_view classes, std::size_t& i) {
  return sameInBlocks<8, sameWord>(line, classes, i);
}

// A byte is a digit when subtracting '0' leaves it at most 9, which an
// unsigned minimum tells; the classes are then put together by masks.
#if PM_HAS_SSE2
bool sameBlock16(const char* line, const char* classes) {
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  const __m128i minus = _mm_set1_epi8('-'), plus = _mm_set1_epi8('+');
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
  const __m128i shape = _mm_loadu_si128(reinterpret_cast<const __m128i*>(classes));
  const __m128i fromZero = _mm_sub_epi8(bytes, zero);
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(fromZero, nine), fromZero);
  const __m128i sign = _mm_cmpeq_epi8(bytes, minus);
  const __m128i other = _mm_andnot_si128(_mm_or_si128(digit, sign), bytes);
  const __m128i cls = _mm_or_si128(other, _mm_or_si128(_mm_and_si128(digit, zero), _mm_and_si128(sign, plus)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(cls, shape)) == 0xFFFF;
}

bool sameSse2(std::string_view line, std::string_view classes, std::size_t& i) {
  return sameInBlocks<16, sameBlock16>(line, classes, i);
}
#endif

#if PM_HAS_AVX2_PATHS
// The same 32 bytes at a time, compiled for AVX2 alone and run only where
// the processor has it.
PM_TARGET_AVX2 bool sameBlock32(const char* line, const char* classes) {
  const __m256i zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
  const __m256i minus = _mm256_set1_epi8('-'), plus = _mm256_set1_epi8('+');
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
  const __m256i shape = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(classes));
  const __m256i fromZero = _mm256_sub_epi8(bytes, zero);
  const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(fromZero, nine), fromZero);
  const __m256i sign = _mm256_cmpeq_epi8(bytes, minus);
  const __m256i other = _mm256_andnot_si256(_mm256_or_si256(digit, sign), bytes);
  const __m256i cls =
      _mm256_or_si256(other, _mm256_or_si256(_mm256_and_si256(digit, zero), _mm256_and_si256(sign, plus)));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(cls, shape))) == 0xFFFFFFFFu;
}

PM_TARGET_AVX2 bool sameAvx2(std::string_view line, std::string_view classes, std::size_t& i) {
  for (; i + 32 <= line.size(); i += 32) {
    if (!sameBlock32(line.data() + i, classes.data() + i)) return false;
  }
  if (i < line.size() && line.size() >= 32) {
    i = line.size();
    return sameBlock32(line.data() + i - 32, classes.data() + i - 32);
  }
  return true;
}
#endif

}  // namespace

std::string classesOf(std::string_view line) {
  std::string classes(line);
  std::size_t i = 0;
  for (; i + 8 <= classes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, classes.data() + i, 8);
    word = classesOfWord(word);
    std::memcpy(classes.data() + i, &word, 8);
  }
  for (; i < classes.size(); ++i) classes[i] = classOf(classes[i]);
  return classes;
}

bool sameClasses(std::string_view line, std::string_view classes) {
  std::size_t i = 0;
#if PM_HAS_AVX2_PATHS
  if (processorHasAvx2() && !sameAvx2(line, classes, i)) return false;
#endif
#if PM_HAS_SSE2
  if (!sameSse2(line, classes, i)) return false;
#endif
  return sameWords(line, classes, i) && sameBytes(line, classes, i);
}

bool classesPathRuns(ClassesPath path) {
  switch (path) {
    case ClassesPath::bytes:
    case ClassesPath::words:
      return true;
    case ClassesPath::sse2:
#if PM_HAS_SSE2
      return true;
#else
      return false;
#endif
    case ClassesPath::avx2:
#if PM_HAS_AVX2_PATHS
      return processorHasAvx2();
#else
      return false;
#endif
  }
  return false;
}

bool sameClassesBy(ClassesPath path, std::string_view line, std::string_view classes) {
  std::size_t i = 0;
  switch (path) {
    case ClassesPath::bytes:
      break;
    case ClassesPath::words:
      if (!sameWords(line, classes, i)) return false;
      break;
    case ClassesPath::sse2:
#if PM_HAS_SSE2
      if (!sameSse2(line, classes, i)) return false;
#endif
      break;
    case ClassesPath::avx2:
#if PM_HAS_AVX2_PATHS
      if (!sameAvx2(line, classes, i)) return false;
#endif
      break;
  }
  return sameBytes(line, classes, i);
}

namespace {

constexpr std::size_t kLongestShape = 4096;
constexpr std::size_t kBlockBytes = 4096;

bool isDigitOrPoint(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The form of the value [first, last) of a line that goes on to lineEnd,
// if it has fixed digits.
FixedDigits fixedDigitsOf(const char* first, const char* last, const char* lineEnd) {
  // The digits are read as the bytes of a little-endian word.
  if constexpr (!kWordsOfDigits) return {};
  FixedDigits f;
  const char* p = digitRunEnd(first, last);
  const auto whole = p - first;
  if (whole == 0 || p == last || *p != '.') return {};
  const char* fraction = ++p;
  p = digitRunEnd(fraction, last);
  const auto fractionDigits = p - fraction;
  if (whole + fractionDigits > 7 || lineEnd - first < 8) return {};
  f.whole = static_cast<std::uint8_t>(whole);
  f.fraction = static_cast<std::uint8_t>(fractionDigits);
  if (p == last) return f;
  if (*p != 'e' && *p != 'E') return {};
  ++p;
  f.exponentSign = p < last && (*p == '+' || *p == '-');
  p += f.exponentSign;
  const auto exponentDigits = last - p;
  if (exponentDigits < 1 || exponentDigits > 3) return {};
  f.exponent = static_cast<std::uint8_t>(exponentDigits);
  return f;
}

// The magnitude of a value of fixed digits at p, as convertDecimalPrefix
// gives it: the same digits as one integer and the same power of ten, and so
// the same exact step (exactDecimal). The eight bytes from p, the point
// taken out and what follows the digits shifted off, are the digits of an
// eight-digit number with leading zeros. False where the power of ten is
// past the exact step's: the full conversion takes those.
bool convertFixedDigits(const char* p, const FixedDigits& f, double& magnitude) {
  const std::uint64_t digits = digitsAroundPoint(wordAt(p) ^ byteCopies('0'), f.whole, f.fraction);
  int power = -static_cast<int>(f.fraction);
  if (f.exponent != 0) {
    const char* e = p + f.whole + 1 + f.fraction + 1;
    const bool negative = f.exponentSign && *e == '-';
    e += f.exponentSign;
    int exponent = 0;
    for (std::uint8_t i = 0; i < f.exponent; ++i) exponent = exponent * 10 + (e[i] - '0');
    power += negative ? -exponent : exponent;
  }
  return exactDecimal(digits, power, magnitude);
}

// The values wanted of `lines` lines of the shape that follow one another
// from first, lineBytes apart, their classes already compared: converted at
// the places the shape gives. Only the values wanted are visited: most lines
// of a large array hold none. False, with keep as it was, where a value
// does not convert as its shape says.
template <class Keep>
bool takeShapedValues(const char* first, std::size_t lines, std::size_t lineBytes, const LineShape& shape,
                      std::uint64_t position, Keep& keep) {
  const typename Keep::Mark mark = keep.mark();
  const std::size_t count = shape.values.size();
  const std::uint64_t after = position + lines * count;
  std::size_t line = 0, value = 0;  // of the value at `from`
  std::uint64_t from = position;
  for (std::uint64_t at = keep.nextWanted(position); at < after; at = keep.nextWanted(at + 1)) {
    // Stepped along to at: the line, and the value in it.
    const auto step = static_cast<std::size_t>(at - from);
    line += step / count;
    value += step % count;
    if (value >= count) {
      value -= count;
      ++line;
    }
    from = at;
    const char* text = first + line * lineBytes;
    const char* end = text + shape.classes.size();
    const ShapedValue& v = shape.values[value];
    double magnitude;
    if ((v.fixed.whole == 0 || !convertFixedDigits(text + v.begin, v.fixed, magnitude)) &&
        convertDecimalPrefix(text + v.begin, end, magnitude) != text + v.end) {
      keep.rewind(mark);
      return false;
    }
    keep.take(v.hasSign && text[v.begin - 1] == '-' ? -magnitude : magnitude);
  }
  return true;
}

// The shape's block for lines that end with ending.
void makeBlock(LineShape& shape, std::string_view ending) {
  shape.blockLines = std::max<std::size_t>(1, kBlockBytes / (shape.classes.size() + ending.size()));
  shape.blockEnding = ending;
  shape.block.clear();
  for (std::size_t i = 0; i < shape.blockLines; ++i) shape.block.append(shape.classes).append(ending);
}

}  // namespace

// The common shape of a data line, read in one pass: optional spaces or tabs,
// then numbers of the form [sign] digits-or-point ... each followed by exactly
// "  " (or "   "), the last by the end of the line. Such a number holds no
// white space and is therefore exactly one piece of the general reading, so
// each verdict and value is the one the general reading gives; a value that
// is not kept is only judged, not converted. Returns false, with position and
// keep as they were, on anything else: the general reading then takes the
// line and fails or not as it always does.
//
// Every test it makes is of a byte's class: a digit, or exactly that byte.
// So a line that holds the same classes at the same places as one it took
// (the same line with other digits) is taken in the same way, its values at
// the same places (LineShape).
template <class Keep>
bool readPlainLineValues(std::string_view line, std::uint64_t& position, Keep& keep, LineShape& shape) {
  const char* p = line.data();
  const char* end = p + line.size();
  const typename Keep::Mark mark = keep.mark();
  const std::uint64_t first = position;
  const bool recorded = line.size() <= kLongestShape;
  shape.values.clear();
  shape.blockLines = 0;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p == end) return false;
  for (;;) {
    const bool negative = *p == '-';
    const char* digits = p + (negative || *p == '+');
    if (digits == end || !isDigitOrPoint(*digits)) break;
    const char* after;
    if (keep.wants(position)) {
      double magnitude;
      after = convertDecimalPrefix(digits, end, magnitude);
      if (after == nullptr) break;
      keep.take(negative ? -magnitude : magnitude);
    } else {
      after = skipDecimalPrefix(digits, end);
      if (after == nullptr) break;
    }
    if (recorded) {
      shape.values.push_back({static_cast<std::size_t>(digits - line.data()),
                              static_cast<std::size_t>(after - line.data()), digits != p,
                              fixedDigitsOf(digits, after, end)});
    }
    ++position;
    if (after == end) {
      if (recorded) shape.classes = classesOf(line);
      return true;
    }
    if (end - after < 3 || after[0] != ' ' || after[1] != ' ') break;
    p = after + 2;
    if (*p == ' ') ++p;  // a three-space gap: the piece's leading space is trimmed
    if (p == end) break;
  }
  shape.values.clear();
  keep.rewind(mark);
  position = first;
  return false;
}

// A line of the shape the plain reading last took: judged by its classes
// alone (sameClasses), and only the values kept converted, at the
// places the shape gives. False, with position and keep as they were, for a
// line of another shape, or where a value kept does not convert as its shape
// says (a magnitude past the double range, say): the plain reading then
// takes the line, as it would have anyway.
template <class Keep>
bool readLineOfShape(std::string_view line, const LineShape& shape, std::uint64_t& position, Keep& keep) {
  if (shape.values.empty() || line.size() != shape.classes.size() || !sameClasses(line, shape.classes)) return false;
  if (!takeShapedValues(line.data(), 1, line.size(), shape, position, keep)) return false;
  position += shape.values.size();
  return true;
}

// The lines at the front of bytes that have the shape the plain reading last
// took, each read as readLineOfShape reads it, up to mostLines: most lines
// of an array, which cost no call each this way. A block of lines is
// compared at once with the shape's block: where it differs, its lines are
// read one at a time, and the first of another shape ends the reading. The
// shape holds no byte past ASCII, so neither does any line taken (a line
// stream's onLines).
template <class Keep>
LinesTaken readLinesOfShape(std::string_view bytes, std::size_t mostLines, LineShape& shape,
                            std::uint64_t& position, Keep& keep) {
  LinesTaken taken;
  if (shape.values.empty()) return taken;
  const std::size_t length = shape.classes.size();
  std::size_t oneByOne = 0;  // lines still to read one at a time before the next block
  while (taken.lines < mostLines && bytes.size() - taken.bytes > length) {
    const std::string_view rest = bytes.substr(taken.bytes);
    const std::size_t ending = takenLineEndAt(rest.substr(length));
    if (ending == 0) break;
    const std::size_t lineBytes = length + ending;
    if (oneByOne == 0) {
      if (shape.blockLines == 0 || shape.blockEnding != rest.substr(length, ending)) {
        makeBlock(shape, rest.substr(length, ending));
      }
      const std::size_t lines = shape.blockLines;
      if (lines <= mostLines - taken.lines && rest.size() >= lines * lineBytes &&
          sameClasses(rest.substr(0, lines * lineBytes), shape.block) &&
          takeShapedValues(rest.data(), lines, lineBytes, shape, position, keep)) {
        position += lines * shape.values.size();
        taken.bytes += lines * lineBytes;
        taken.lines += lines;
        continue;
      }
      oneByOne = lines;
    }
    if (!readLineOfShape(rest.substr(0, length), shape, position, keep)) break;
    --oneByOne;
    taken.bytes += lineBytes;
    ++taken.lines;
  }
  return taken;
}

template bool readPlainLineValues(std::string_view, std::uint64_t&, KeepEvery&, LineShape&);
template bool readPlainLineValues(std::string_view, std::uint64_t&, KeepSome&, LineShape&);
template bool readLineOfShape(std::string_view, const LineShape&, std::uint64_t&, KeepEvery&);
template bool readLineOfShape(std::string_view, const LineShape&, std::uint64_t&, KeepSome&);
template LinesTaken readLinesOfShape(std::string_view, std::size_t, LineShape&, std::uint64_t&, KeepEvery&);
template LinesTaken readLinesOfShape(std::string_view, std::size_t, LineShape&, std::uint64_t&, KeepSome&);
