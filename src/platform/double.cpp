#include "platform/double.h"

#include <bit>
#include <cstdint>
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

const char* convertPlainDecimal(const char* p, const char* last, double& magnitude);

// Converts unsigned decimal text that starts with a digit or a point; the
// whole text must be consumed.
bool convertDecimal(std::string_view text, double& magnitude) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (convertPlainDecimal(first, last, magnitude) == last) return true;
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

namespace {

// A number of at most seven digits with or without a point, ended within
// the eight bytes from p by a byte that cannot continue it (a comma, say):
// most factors ("0.415", "0.36"). Its digits, the point taken out, are one
// eight-digit number with leading zeros, found and joined without a branch
// on how many digits there are; a loop over them would mispredict where a
// table's factors differ in length. nullptr for anything else, an exponent
// included, which the loops then take. A second point ends the number, where
// the full conversion ends it too. Needs eight bytes from p.
const char* convertShortDecimal(const char* p, double& magnitude) {
  const std::uint64_t word = wordAt(p);
  // A filter: its first mark is exact, and so are those after a point, since
  // neither a point nor a digit carries into the byte above.
  const std::uint64_t others = nonDigitBytesFilter(word);
  if (others == 0) return nullptr;
  const int first = firstMarkedByte(others);
  const std::uint64_t v = word ^ byteCopies('0');
  if (p[first] != '.') {
    if (first == 0 || p[first] == 'e' || p[first] == 'E') return nullptr;
    return exactDecimal(leadingDigits(v, first), 0, magnitude) ? p + first : nullptr;
  }
  if (first == 7) return nullptr;
  const std::uint64_t after = others & (~std::uint64_t{0} << (8 * first + 8));
  if (after == 0) return nullptr;
  const int end = firstMarkedByte(after);
  const int fraction = end - first - 1;
  if (end == 1 || p[end] == 'e' || p[end] == 'E') return nullptr;  // "." alone, or an exponent
  return exactDecimal(digitsAroundPoint(v, first, fraction), -fraction, magnitude) ? p + end : nullptr;
}

// A number of the plain form digits, point, digits, at most 15 digits in all,
// with or without an exponent of up to three digits that leaves a power of
// ten of at most 22 either way: the digits as an integer below 10^15 and the
// power of ten are both exact doubles, so one correctly rounded
// multiplication or division gives what any correct conversion gives
// (Clinger's fast path, the one fast_float takes first). Most factors and
// conductivities are of this form ("0.415", "6.747478E+01"). nullptr for
// anything else, which the full conversion then takes: an exponent without
// digits is left to it too, so where such a number ends is its to say. A
// short number with eight bytes to read goes to convertShortDecimal first.
const char* convertPlainDecimal(const char* p, const char* last, double& magnitude) {
  if (kWordsOfDigits && last - p >= 8) {
    if (const char* end = convertShortDecimal(p, magnitude)) return end;
  }
  // The digits before the point, then those after it, each run in a loop of
  // its own; past 15 digits in all the value is no longer exact (and the
  // integer wraps, unused), and the full conversion takes the number.
  std::uint64_t m = 0;
  const char* const start = p;
  for (unsigned d; p < last && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) m = m * 10 + d;
  std::ptrdiff_t digits = p - start;
  int power = 0;
  if (p < last && *p == '.') {
    const char* const fraction = ++p;
    for (unsigned d; p < last && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) m = m * 10 + d;
    digits += p - fraction;
    if (p - fraction > 15) return nullptr;
    power = -static_cast<int>(p - fraction);
  }
  if (digits == 0 || digits > 15) return nullptr;
  if (p < last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    const bool negative = q < last && *q == '-';
    if (q < last && (*q == '-' || *q == '+')) ++q;
    int exponent = 0, exponentDigits = 0;
    for (; q < last && exponentDigits <= 3; ++q, ++exponentDigits) {
      const unsigned d = static_cast<unsigned char>(*q) - unsigned{'0'};
      if (d > 9) break;
      exponent = exponent * 10 + static_cast<int>(d);
    }
    if (exponentDigits == 0 || exponentDigits > 3) return nullptr;
    power += negative ? -exponent : exponent;
    p = q;
  } else if (p < last && *p == '.') {
    return nullptr;  // a second point
  }
  return exactDecimal(m, power, magnitude) ? p : nullptr;
}

}  // namespace

const char* convertDecimalPrefix(const char* first, const char* last, double& magnitude) {
  if (const char* end = convertPlainDecimal(first, last, magnitude)) return end;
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
