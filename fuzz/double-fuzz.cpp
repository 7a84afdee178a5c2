// The double conversion against a reference (a grammar check written out by
// hand, then strtod, which glibc rounds correctly), and the shortest text of
// any 64-bit pattern read back bit for bit.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz-support.h"
#include "platform/double-text.h"
#include "platform/double.h"
#include "reference.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, then "NaN", "Infinity", or digits with at most one point and
// at least one digit, and an optional exponent with digits.
std::optional<double> referenceDouble(std::string_view text) {
  text = reference::trim(text);
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (body == "Infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  std::size_t i = 0, digits = 0;
  while (i < body.size() && isDigit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isDigit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < body.size() && isDigit(body[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  const std::string copy(text);  // the sign stays, so strtod rounds the signed value
  return std::strtod(copy.c_str(), nullptr);
}

std::uint64_t bitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool sameDouble(double a, double b) { return std::isnan(a) ? std::isnan(b) : bitsOf(a) == bitsOf(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<double> expected = referenceDouble(text);
  double got = 1234.5;
  const bool accepted = toDouble(text, got);
  check(accepted == expected.has_value(), accepted ? "accepted, the reference rejects" : "rejected, the reference accepts");
  if (accepted) {
    check(sameDouble(got, *expected), "value differs from the reference");
  } else {
    check(bitsOf(got) == bitsOf(1234.5), "a rejected text changed the value");
  }

  // Any 8 bytes as a double: its text reads back as the same double.
  if (size >= 8) {
    double value;
    std::memcpy(&value, data, sizeof value);
    const std::string shortest = doubleText(value);
    double back = 0;
    check(toDouble(shortest, back), "the text \"" + shortest + "\" is not read back");
    check(sameDouble(back, value), "the text \"" + shortest + "\" reads back as another double");
    // Plain decimal inside the range that is written without an exponent.
    const double magnitude = std::fabs(value);
    if (std::isfinite(value) && magnitude >= 1e-6 && magnitude < 1e21) {
      check(shortest.find('e') == std::string::npos && shortest.find('.') != std::string::npos,
            "\"" + shortest + "\" is not plain decimal");
    }
  }
  return 0;
}
