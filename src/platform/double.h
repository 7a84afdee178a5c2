#pragma once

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

inline const char* skipDecimalPrefix(const char* first, const char* last) {
  const auto isDigit = [](char c) { return static_cast<unsigned char>(c - '0') <= 9; };
  const char* p = first;
  while (p < last && isDigit(*p)) ++p;
  bool digits = p != first;
  if (p < last && *p == '.') {
    const char* fraction = ++p;
    while (p < last && isDigit(*p)) ++p;
    digits = digits || p != fraction;
  }
  if (!digits) return nullptr;
  if (p < last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q < last && (*q == '+' || *q == '-')) ++q;
    if (q < last && isDigit(*q)) {
      while (q < last && isDigit(*q)) ++q;
      p = q;
    }
  }
  return p;
}

// The system's message for a text that is not a double.
inline constexpr const char* kInvalidDouble = "Invalid double";
