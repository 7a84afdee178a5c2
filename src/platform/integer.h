#pragma once

#include <cstddef>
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

// The plain decimal digits at p, up to the first byte that is none, or to
// `most` of them: their value (which cannot overflow while most is at most
// 19) and where they end. For the fast paths of readers whose common fields
// are plain digits, which then judge their length themselves.
inline const char* scanPlainDigits(const char* p, const char* end, std::size_t most, std::uint64_t& value) {
  const char* const start = p;
  std::uint64_t v = 0;
  while (p < end && static_cast<std::size_t>(p - start) < most) {
    const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (d > 9) break;
    v = v * 10 + d;
    ++p;
  }
  value = v;
  return p;
}
