#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Tests of the eight bytes of a word at once. Each gives a mask with the
// high bit (0x80) of every byte that passes and no other bit: a mask is zero
// exactly when no byte passes, firstMarkedByte tells the lowest-order one
// (the first in memory on a little-endian machine) and markedByteCount how
// many.
//
// Each test is exact, byte by byte, unless its name ends in Filter. A filter
// is one instruction cheaper: its mask is zero exactly when no byte passes
// and its lowest-order byte marked is exact, but a borrow or a carry out of
// that byte may mark bytes of higher order that do not pass. So a filter
// answers "does any byte pass" and "which is the first", never "which pass"
// or "how many".

inline constexpr std::uint64_t kLowBytes = 0x0101010101010101u;   // 0x01 in every byte
inline constexpr std::uint64_t kHighBits = 0x8080808080808080u;   // the high bit of every byte
inline constexpr std::uint64_t kLowSevens = 0x7F7F7F7F7F7F7F7Fu;  // every bit but the high ones

// The eight bytes from p, the byte at p the lowest-order one where the
// machine is little-endian.
inline std::uint64_t wordAt(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}
inline std::uint64_t wordAt(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The word whose every byte is c.
constexpr std::uint64_t byteCopies(unsigned char c) { return kLowBytes * c; }

// Bytes of 0x80 and above: those that are no ASCII.
constexpr std::uint64_t highBytes(std::uint64_t word) { return word & kHighBits; }

// Bytes below n, for n from 1 to 0x80. Exact: a byte's low seven bits plus
// 0x80 - n stay below 0x100, so no carry leaves a byte, and the sum reaches
// 0x80 exactly when those bits are n or more; a byte with its high bit set
// is at least n as well.
constexpr std::uint64_t bytesBelow(std::uint64_t word, unsigned char n) {
  return ~(((word & kLowSevens) + byteCopies(static_cast<unsigned char>(0x80 - n))) | word) & kHighBits;
}

// Bytes above n, for n from 0 to 0x7F. Exact: the low seven bits plus
// 0x7F - n stay below 0x100, and reach 0x80 exactly when those bits are
// above n; a byte with its high bit set is above n as well.
constexpr std::uint64_t bytesAbove(std::uint64_t word, unsigned char n) {
  return (((word & kLowSevens) + byteCopies(static_cast<unsigned char>(0x7F - n))) | word) & kHighBits;
}

// Bytes below n, for n from 1 to 0x80, as a filter. Below the first byte
// that borrows, each byte is b - n by itself, whose high bit, where b's own
// is clear, is set exactly when b < n; that first byte is the first below n.
// The borrow out of it may mark the byte above (0x01 above a zero byte).
constexpr std::uint64_t bytesBelowFilter(std::uint64_t word, unsigned char n) {
  return (word - byteCopies(n)) & ~word & kHighBits;
}

// Bytes above n, for n from 0 to 0x7F, as a filter. Below the first byte
// that carries, each byte is b + 0x7F - n by itself, whose high bit is set
// exactly when b > n or b's own is; only a byte above n carries. The carry
// out of it may mark the byte above (n itself above such a byte).
constexpr std::uint64_t bytesAboveFilter(std::uint64_t word, unsigned char n) {
  return ((word + byteCopies(static_cast<unsigned char>(0x7F - n))) | word) & kHighBits;
}

// Zero bytes, exactly and as a filter.
constexpr std::uint64_t zeroBytes(std::uint64_t word) { return bytesBelow(word, 1); }
constexpr std::uint64_t zeroBytesFilter(std::uint64_t word) { return bytesBelowFilter(word, 1); }

// Bytes equal to c, exactly and as a filter: word ^ c makes them the zero
// bytes.
constexpr std::uint64_t bytesEqualTo(std::uint64_t word, unsigned char c) { return zeroBytes(word ^ byteCopies(c)); }
constexpr std::uint64_t bytesEqualToFilter(std::uint64_t word, unsigned char c) {
  return zeroBytesFilter(word ^ byteCopies(c));
}

// Bytes that are no decimal digit, exactly and as a filter: word ^ '0' maps
// the digits, and only they, to 0 to 9 (the test of eight digits at once
// that fast_float uses, where it is the filter).
constexpr std::uint64_t nonDigitBytes(std::uint64_t word) { return bytesAbove(word ^ byteCopies('0'), 9); }
constexpr std::uint64_t nonDigitBytesFilter(std::uint64_t word) {
  return bytesAboveFilter(word ^ byteCopies('0'), 9);
}

// Bytes from 'A' to 'Z'. Exact: on the low seven bits, adding 0x80 - 'A'
// reaches 0x80 from 'A' on and adding 0x80 - 'Z' - 1 from past 'Z' on, and
// neither carries out of a byte; a byte with its high bit set is no letter.
constexpr std::uint64_t upperCaseLetters(std::uint64_t word) {
  const std::uint64_t low = word & kLowSevens;
  const std::uint64_t fromA = low + byteCopies(0x80 - 'A');
  const std::uint64_t pastZ = low + byteCopies(0x80 - 'Z' - 1);
  return fromA & ~pastZ & ~word & kHighBits;
}

// Of a mask of these tests (not zero), the lowest-order byte marked: 0 to 7.
constexpr int firstMarkedByte(std::uint64_t mask) { return std::countr_zero(mask) >> 3; }

// How many bytes a mask of an exact test marks: the marks moved to the bottom
// of each byte are summed into the top byte by one multiplication (eight at
// most, so no byte of the sum overflows), which needs no popcount
// instruction (a build for any x86-64 has none).
constexpr int markedByteCount(std::uint64_t mask) { return static_cast<int>(((mask >> 7) * kLowBytes) >> 56); }
