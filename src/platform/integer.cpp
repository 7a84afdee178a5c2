#include "platform/integer.h"

#include "platform/text.h"

namespace {

int digitValue(char c, int radix) {
  if (c >= '0' && c <= '9') return c - '0';
  if (radix == 16) {
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

IntegerResult toInteger(std::string_view text) {
  // Up to 18 plain decimal digits, the form of nearly every number in a
  // table, cannot overflow and need no trimming: the general reading below
  // gives the same value.
  if (!text.empty() && text.size() <= 18) {
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
      const unsigned d = static_cast<unsigned char>(text[i]) - unsigned{'0'};
      if (d > 9) break;
      value = value * 10 + d;
    }
    if (i == text.size()) return {static_cast<std::int64_t>(value), IntegerStatus::ok};
  }

  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return {0, IntegerStatus::invalidNumber};

  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  }
  const IntegerStatus invalid = radix == 16 ? IntegerStatus::invalidRadix16 : IntegerStatus::invalidRadix10;
  if (text.empty()) return {0, invalid};

  // The magnitude is gathered unsigned so that -9223372036854775808 fits; the
  // whole text is checked for digits before the range, so "99999999999999999999x"
  // is a bad number rather than a big one.
  constexpr std::uint64_t kPositiveMax = 9223372036854775807ULL;
  const std::uint64_t limit = negative ? kPositiveMax + 1 : kPositiveMax;
  std::uint64_t magnitude = 0;
  bool tooBig = false;
  for (char c : text) {
    const int d = digitValue(c, radix);
    if (d < 0) return {0, invalid};
    if (!tooBig) {
      if (magnitude > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(radix)) {
        tooBig = true;
      } else {
        magnitude = magnitude * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
      }
    }
  }
  if (tooBig) return {0, negative ? IntegerStatus::negativeLimit : IntegerStatus::positiveLimit};
  if (!negative) return {static_cast<std::int64_t>(magnitude), IntegerStatus::ok};
  // Two's complement negation without signed overflow.
  return {magnitude == kPositiveMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude), IntegerStatus::ok};
}

const char* integerMessage(IntegerStatus status) {
  switch (status) {
    case IntegerStatus::ok: return "OK";
    case IntegerStatus::invalidNumber: return "Invalid number";
    case IntegerStatus::invalidRadix10: return "Invalid radix-10 number";
    case IntegerStatus::invalidRadix16: return "Invalid radix-16 number";
    case IntegerStatus::positiveLimit: return "Positive input exceeds the limit of integer";
    case IntegerStatus::negativeLimit: return "Negative input exceeds the limit of integer";
  }
  return "Invalid number";
}
