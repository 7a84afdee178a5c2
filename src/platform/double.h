#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

// White space at both ends is ignored; then an optional sign, decimal digits
// with at most one decimal point and at least one digit, and an optional
// exponent ("e" or "E", an optional sign, digits); or the words "NaN" and
// "Infinity" after an optional sign. The result is the correctly rounded
// nearest double; magnitudes past the double range give an infinity or zero.
//
// A leading "+" is accepted wherever "-" is: integer fields take it too, and
// Fortran programs writing with the SP edit descriptor put it before every
// positive number. Everything else ("inf", "nan", hexadecimal floats, "1.0D0",
// thousands separators) is rejected, whatever library parsers would accept.
//
// Returns false, leaving value unchanged, when the text is not such a number.
bool toDouble(std::string_view text, double& value);

// The fast paths of the readers, for text that starts with a digit or a
// point (the sign, if any, already taken off):
//
// convertDecimalPrefix converts the unsigned decimal number at the start of
// [first, last) as toDouble does and returns where it ends, or nullptr when
// the conversion reports a failure (a magnitude past the double range, say,
// which toDouble itself then takes). Followed by something that cannot
// continue a number (a comma, a space, the end), the value is the one toDouble
// gives for the number alone.
//
// skipDecimalPrefix finds the same end without converting: digits with at
// most one point and at least one digit, then an exponent if one follows in
// full ("e" or "E", an optional sign, digits). nullptr when no digit comes
// first. For a value whose verdict is all that is wanted.
const char* convertDecimalPrefix(const char* first, const char* last, double& magnitude);

// The exact step of the conversions: digits (below 10^15) times 10^power,
// correctly rounded, in one multiplication or division by an exact power of
// ten (Clinger's fast path), for a power of at most 22 either way; false for
// any other power. convertDecimalPrefix gives this for a number of those
// digits and that power.
inline bool exactDecimal(std::uint64_t digits, int power, double& magnitude) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (power < -22 || power > 22) return false;
  const double digitsValue = static_cast<double>(digits);
  magnitude = power < 0 ? digitsValue / kPowers[-power] : digitsValue * kPowers[power];
  return true;
}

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

// The end of the run of decimal digits that starts at first. Eight bytes at a
// time where the machine is little-endian: x ^ '0' maps the digits to 0..9,
// and adding 0x76 sets the high bit of every byte above 9 (the test of eight
// digits at once that fast_float uses, here to find the first non-digit: a
// carry out of a byte above 9 can only disturb the bytes after it).
inline const char* digitRunEnd(const char* first, const char* last) {
  const char* p = first;
  if constexpr (std::endian::native == std::endian::little) {
    while (last - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const std::uint64_t v = word ^ 0x3030303030303030u;
      const std::uint64_t above = ((v + 0x7676767676767676u) | v) & 0x8080808080808080u;
      if (above != 0) return p + (std::countr_zero(above) >> 3);
      p += 8;
    }
  }
  while (p < last && static_cast<unsigned char>(*p - '0') <= 9) ++p;
  return p;
}

inline const char* skipDecimalPrefix(const char* first, const char* last) {
  const char* p = digitRunEnd(first, last);
  bool digits = p != first;
  if (p < last && *p == '.') {
    const char* fraction = p + 1;
    p = digitRunEnd(fraction, last);
    digits = digits || p != fraction;
  }
  if (!digits) return nullptr;
  if (p < last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q < last && (*q == '+' || *q == '-')) ++q;
    const char* exponentEnd = digitRunEnd(q, last);
    if (exponentEnd != q) p = exponentEnd;
  }
  return p;
}

// The system's message for a text that is not a double.
inline constexpr const char* kInvalidDouble = "Invalid double";
