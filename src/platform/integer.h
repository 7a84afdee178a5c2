#pragma once

#include <cstdint>
#include <string_view>

enum class IntegerStatus {
  ok,
  invalidNumber,    // empty, white space only, or a sign alone
  invalidRadix10,   // not decimal digits
  invalidRadix16,   // not hexadecimal digits after "0x" or "0X"
  positiveLimit,    // above 9223372036854775807
  negativeLimit,    // below -9223372036854775808
};

struct IntegerResult {
  std::int64_t value;
  IntegerStatus status;
};

// White space at both ends is ignored; then an optional "+" or "-", then
// decimal digits, or "0x"/"0X" and hexadecimal digits. The value must fit a
// signed 64-bit integer.
IntegerResult toInteger(std::string_view text);

// The system's message for a failed conversion.
const char* integerMessage(IntegerStatus status);
