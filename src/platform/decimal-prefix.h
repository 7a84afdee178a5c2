#pragma once

// Included only by the core library's own sources, which are all built with
// the same choice of conversion (PM_HAVE_FAST_FLOAT); inline, since the
// readers call it once per number.

#include <system_error>

#if PM_HAVE_FAST_FLOAT
#include <fast_float/fast_float.h>
#else
#include <charconv>
#endif

// The unsigned decimal number at the start of [first, last) by the
// conversion toDouble uses, and where it ends; nullptr when that conversion
// reports a failure. For text that starts with a digit or a point and is
// followed by something that cannot continue a number (a comma, a space,
// the end), the value is the one toDouble gives for the number alone.
inline const char* convertDecimalPrefix(const char* first, const char* last, double& magnitude) {
#if PM_HAVE_FAST_FLOAT
  const auto result = fast_float::from_chars(first, last, magnitude);
#else
  const auto result = std::from_chars(first, last, magnitude, std::chars_format::general);
#endif
  return result.ec == std::errc() ? result.ptr : nullptr;
}
