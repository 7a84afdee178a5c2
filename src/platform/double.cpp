#include "platform/double.h"

#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "platform/text.h"

#if PM_HAVE_FAST_FLOAT
#include <fast_float/fast_float.h>
#else
#include <charconv>
#endif

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Converts unsigned decimal text that starts with a digit or a point; the
// whole text must be consumed.
bool convertDecimal(std::string_view text, double& magnitude) {
  const char* first = text.data();
  const char* last = first + text.size();
#if PM_HAVE_FAST_FLOAT
  // fast_float gives an infinity or zero outside the double range, as wanted.
  const auto result = fast_float::from_chars(first, last, magnitude);
  return result.ec == std::errc() && result.ptr == last;
#else
  const auto result = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (result.ptr != last) return false;
  if (result.ec == std::errc()) return true;
  if (result.ec != std::errc::result_out_of_range) return false;
  // from_chars leaves the value unset past the range; strtod rounds it to an
  // infinity or zero. The program never sets a locale, so "." is the point.
  magnitude = std::strtod(std::string(text).c_str(), nullptr);
  return true;
#endif
}

}  // namespace

const char* convertDecimalPrefix(const char* first, const char* last, double& magnitude) {
#if PM_HAVE_FAST_FLOAT
  const auto result = fast_float::from_chars(first, last, magnitude);
#else
  const auto result = std::from_chars(first, last, magnitude, std::chars_format::general);
#endif
  return result.ec == std::errc() ? result.ptr : nullptr;
}

bool toDouble(std::string_view text, double& value) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;

  double magnitude;
  if (isDigit(text.front()) || text.front() == '.') {
    // Checking the first character keeps the library's own words ("inf",
    // "nan", "infinity" in any case) out; the library rejects the rest of
    // what the grammar does not allow by stopping before the end.
    if (!convertDecimal(text, magnitude)) return false;
  } else if (text == "Infinity") {
    magnitude = std::numeric_limits<double>::infinity();
  } else if (text == "NaN") {
    magnitude = std::numeric_limits<double>::quiet_NaN();
  } else {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}
