// The integer conversion against std::from_chars on the trimmed text: the same
// value, or a failure of the same kind.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz-support.h"
#include "platform/integer.h"
#include "reference.h"

namespace {

// Runs the input through toInteger and referenceInteger and aborts through check when the statuses
// differ, or when both are ok and the values differ. The reference takes off the sign and radix
// prefix itself and tests each remaining character with isDigitOf, which leaves from_chars only
// the arithmetic and the range check.
bool isDigitOf(char c, int radix) {
  if (c >= '0' && c <= '9') return true;
  return radix == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

IntegerResult referenceInteger(std::string_view text) {
  text = reference::trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A lone sign ends here as invalidNumber, while a bare "0x" passes this test and ends below as
  // invalidRadix16.
  if (text.empty()) return {0, IntegerStatus::invalidNumber};
  int radix = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    radix = 16;
    text.remove_prefix(2);
  }
  const IntegerStatus invalid = radix == 16 ? IntegerStatus::invalidRadix16 : IntegerStatus::invalidRadix10;
  if (text.empty()) return {0, invalid};
  // from_chars would take a sign of its own and stop early; only digits of the
  // radix may follow the prefix.
  for (char c : text) {
    if (!isDigitOf(c, radix)) return {0, invalid};
  }
  // The sign goes back on before the conversion because -9223372036854775808 fits in 64 bits while
  // its digits alone overflow. "-0x10" arrives here as "10" and is converted as "-10" in radix 16,
  // giving -16.
  const std::string signedDigits = (negative ? "-" : "") + std::string(text);
  std::int64_t value = 0;
  const auto result = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value, radix);
  if (result.ec == std::errc::result_out_of_range) {
    return {0, negative ? IntegerStatus::negativeLimit : IntegerStatus::positiveLimit};
  }
  if (result.ec != std::errc() || result.ptr != signedDigits.data() + signedDigits.size()) return {0, invalid};
  return {value, IntegerStatus::ok};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const IntegerResult got = toInteger(text);
  const IntegerResult expected = referenceInteger(text);
  check(got.status == expected.status, std::string("status \"") + integerMessage(got.status) + "\", reference \"" +
                                           integerMessage(expected.status) + "\"");
  // The reference's failures carry a fixed 0, so values are comparable only when the status is ok.
  if (got.status == IntegerStatus::ok) {
    check(got.value == expected.value,
          "value " + std::to_string(got.value) + ", reference " + std::to_string(expected.value));
  }
  return 0;
}
