/*
 * Turns a double into text in two stages: the library yields the shortest digits and a decimal
 * exponent, then those are laid out again as plain decimal or with an exponent. Values without
 * such digits, and both zeros, are answered first. The string-returning form only wraps the
 * appending one, which leaves what out already holds in place.
 */
#include "platform/double-text.h"

#include <charconv>
#include <cmath>
#include <string_view>

void appendDoubleText(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
    return;
  }
  // This test also holds for -0.0, so the sign bit has to tell the two zeros apart.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }

  // The shortest round-trip digits come from to_chars in scientific form,
  // "d.ddde±xx"; they are then laid out again in the wanted notation. Both
  // the digits and the exponent are taken out in place, without a string.
  char buffer[64];
  // At most 17 digits come back, so sign, point and exponent included the text fits the buffer,
  // and the digits fit digitText.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  char digitText[32];
  std::size_t digitLength = 0;
  for (char c : mantissa) {
    if (c != '.') digitText[digitLength++] = c;
  }
  const std::string_view digits(digitText, digitLength);
  std::string_view exponentText = sci.substr(e + 1);
  const bool negativeExponent = exponentText.front() == '-';
  if (exponentText.front() == '-' || exponentText.front() == '+') exponentText.remove_prefix(1);
  int exponent = 0;
  for (char c : exponentText) exponent = exponent * 10 + (c - '0');
  if (negativeExponent) exponent = -exponent;

  if (negative) out += '-';
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-6 && magnitude < 1e21) {
    const int digitCount = static_cast<int>(digits.size());
    if (exponent >= 0) {
      // Integer part: the first exponent + 1 digits, padded with zeros.
      const int intDigits = exponent + 1;
      // For 250 the digits are "25" and the exponent 2: three integer digits, so one zero is
      // added, then ".0".
      if (digitCount <= intDigits) {
        out += digits;
        out.append(static_cast<std::size_t>(intDigits - digitCount), '0');
        out += ".0";
      } else {
        // For 1234.5 the digits are "12345" and the exponent 3, so the point goes after the
        // fourth.
        out.append(digits.substr(0, static_cast<std::size_t>(intDigits)));
        out += '.';
        out.append(digits.substr(static_cast<std::size_t>(intDigits)));
      }
    } else {
      out += "0.";
      // For 0.00025 the exponent is -4, which puts three zeros between the point and "25".
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out.append(digits.substr(1));
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  // Going through an int drops the leading zero of to_chars: "1e-08" becomes "1e-8".
  out += std::to_string(exponent < 0 ? -exponent : exponent);
}

std::string doubleText(double value) {
  std::string out;
  appendDoubleText(out, value);
  return out;
}
