#pragma once

#include <cstdint>
#include <string_view>

#include "platform/digits.h"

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
