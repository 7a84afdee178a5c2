#include "input/line-shape.h"

#include <cstdint>
#include <cstring>

#include "input/line-shape-paths.h"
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
