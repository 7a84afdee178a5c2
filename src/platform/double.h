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

// The system's message for a text that is not a double.
inline constexpr const char* kInvalidDouble = "Invalid double";
