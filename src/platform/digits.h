#pragma once

#include <bit>
#include <cstdint>

#include "platform/word-bytes.h"

// Decimal digits eight bytes at a time. The words are read as the bytes of a
// little-endian word, the byte at the lowest address lowest: callers use
// them where the machine is little-endian (kWordsOfDigits), and byte loops
// elsewhere.
inline constexpr bool kWordsOfDigits = std::endian::native == std::endian::little;

// The value of the digits in the eight bytes of v, each byte 0 to 9 and the
// first byte the most significant digit: three multiplications that each
// join neighbouring groups (fast_float's parse_eight_digits_unrolled).
inline std::uint64_t eightDigits(std::uint64_t v) {
  constexpr std::uint64_t kPairs = 0x000000FF000000FFu;
  v = (v * 10) + (v >> 8);
  constexpr std::uint64_t kLow = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t kHigh = 1 + (std::uint64_t{10000} << 32);
  v = ((v & kPairs) * kLow + ((v >> 16) & kPairs) * kHigh) >> 32;
  return v & 0xFFFFFFFFu;
}

// The value of the first count (1 to 7) bytes of v, each 0 to 9: the others
// shifted off, the count digits become the last of eight with leading zeros.
inline std::uint64_t leadingDigits(std::uint64_t v, int count) {
  return eightDigits((v & ((std::uint64_t{1} << (8 * count)) - 1)) << (8 * (8 - count)));
}

// The value of the digits of v (bytes 0 to 9, the first the most
// significant) that stand around a point: `whole` digits, the point's byte,
// then `fraction` digits, at most seven in all. The digits after the point
// are moved down onto it.
inline std::uint64_t digitsAroundPoint(std::uint64_t v, int whole, int fraction) {
  const std::uint64_t wholeBytes = (std::uint64_t{1} << (8 * whole)) - 1;
  return leadingDigits((v & wholeBytes) | ((v >> 8) & ~wholeBytes), whole + fraction);
}

// The end of the run of decimal digits that starts at first.
inline const char* digitRunEnd(const char* first, const char* last) {
  const char* p = first;
  if constexpr (kWordsOfDigits) {
    while (last - p >= 8) {
      // The first non-digit is all that is asked: the filter's is exact.
      const std::uint64_t others = nonDigitBytesFilter(wordAt(p));
      if (others != 0) return p + firstMarkedByte(others);
      p += 8;
    }
  }
  while (p < last && static_cast<unsigned char>(*p - '0') <= 9) ++p;
  return p;
}
