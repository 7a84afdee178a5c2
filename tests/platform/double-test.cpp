#include "platform/double.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

std::string quotedBytes(const std::string& text) {
  std::string q = "\"";
  for (const char c : text) {
    if (c >= ' ' && c <= '~') {
      q += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      q += hex;
    }
  }
  return q + "\"";
}

TEST(Double, ConvertsTheGrammar) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    double value;
  };
  const Case cases[] = {
      {"3", 3.0},
      {"0.25", 0.25},
      {"-1.5E+03", -1500.0},
      {"1.5E-04", 1.5e-4},
      {"-2e3", -2000.0},
      {"5.", 5.0},
      {".5", 0.5},
      {"-.5e1", -5.0},
      {"007.50", 7.5},
      {"1e+0", 1.0},
      {"  12.5  ", 12.5},
      {"\t-3\r", -3.0},
      {"\xE3\x80\x80" "2.5\xC2\xA0", 2.5},
      {"\xE2\x80\xA8" "1\xEF\xBB\xBF", 1.0},
      // A leading "+" is accepted, as integer fields accept it.
      {"+4.5", 4.5},
      {"+1.500000E+00", 1.5},
      {"Infinity", inf},
      {"-Infinity", -inf},
      {"+Infinity", inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"1e99999999999999999999", inf},
      {"0.1", 0.1},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      // Halfway between two doubles, decided by the digits far to the right.
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740993.0000000000000000000000000001", 9007199254740994.0},
  };
  for (const Case& c : cases) {
    double value = -999;
    ASSERT_TRUE(toDouble(c.text, value)) << c.text;
    EXPECT_EQ(bits(value), bits(c.value)) << c.text;
  }
}

TEST(Double, SignsOfZeroAndNaN) {
  double value;
  ASSERT_TRUE(toDouble("-0.0", value));
  EXPECT_TRUE(std::signbit(value) && value == 0);
  ASSERT_TRUE(toDouble("-1e-400", value));
  EXPECT_TRUE(std::signbit(value) && value == 0);
  ASSERT_TRUE(toDouble("NaN", value));
  EXPECT_TRUE(std::isnan(value) && !std::signbit(value));
  ASSERT_TRUE(toDouble("-NaN", value));
  EXPECT_TRUE(std::isnan(value) && std::signbit(value));
}

TEST(Double, RejectsEverythingElse) {
  const std::string rejected[] = {
      "", "   ", "-", "+", ".", "-.", "e5", ".e5", "1e", "1e+", "1.2.3", "1..2", "1 2", "1,5", "12,5x", "\"3\"",
      "--1", "+-1", "-+1", "- 1", "1d5", "1.0D+00", "0x1A", "0x1p3", "1_000", "inf", "-inf", "Inf", "infinity",
      "INFINITY", "nan", "NAN", "nan(1)", "NaN(1)", "Infinityx", "NaNa", "1e5x", "1.5E+03.0",
      "\xEF\xBC\x91",  // fullwidth digit one
      "1\xE2\x80\x8B",  // zero width space is not white space
  };
  for (const std::string& text : rejected) {
    double value = 42;
    EXPECT_FALSE(toDouble(text, value)) << text;
    EXPECT_EQ(value, 42) << text;
  }
  // White space around the words is ignored; inside, it is not.
  double value;
  EXPECT_TRUE(toDouble(" -Infinity ", value));
  EXPECT_FALSE(toDouble("- Infinity", value));
}

TEST(Double, CorrectlyRoundedLikeStrtod) {
  // strtod is correctly rounded in glibc; random decimal texts of up to 25
  // digits and wide exponents must give the same bits.
  std::mt19937_64 random(20261230);
  for (int i = 0; i < 20000; ++i) {
    std::string text = (random() & 1) ? "-" : "";
    const int digits = 1 + static_cast<int>(random() % 25);
    const int point = static_cast<int>(random() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    text += 'e';
    text += std::to_string(static_cast<int>(random() % 700) - 350);
    double value;
    ASSERT_TRUE(toDouble(text, value)) << text;
    EXPECT_EQ(bits(value), bits(std::strtod(text.c_str(), nullptr))) << text;
  }
}

// The readers' fast path, on unsigned numbers with and without an exponent,
// followed by what ends a field or a value: the value and the end of
// toDouble's number.
TEST(Double, DecimalPrefixAgreesWithStrtod) {
  std::mt19937_64 random(1230);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int digits = 1 + static_cast<int>(random() % 20);
    const int point = static_cast<int>(random() % (digits + 2));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    if (random() % 3 != 0) {
      // Every way of writing an exponent: either letter, a sign or none,
      // leading zeros, powers of ten within the fast path's 22 and beyond.
      const int exponent = static_cast<int>(random() % 70) - 35;
      text += (random() & 1) ? "E" : "e";
      text += exponent < 0 ? "-" : (random() & 1) ? "+" : "";
      text += std::string(random() % 3, '0') + std::to_string(exponent < 0 ? -exponent : exponent);
    }
    const std::size_t length = text.size();
    text += (random() & 1) ? ",1" : "  2";
    double value;
    const char* end = convertDecimalPrefix(text.data(), text.data() + text.size(), value);
    ASSERT_EQ(end, text.data() + length) << text;
    EXPECT_EQ(bits(value), bits(std::strtod(text.c_str(), nullptr))) << text;
  }
  // An exponent that is not one in full ends the number before its letter;
  // four digits of exponent and more are still one.
  struct Case {
    std::string text;
    std::size_t length;
    double value;
  };
  const Case cases[] = {{"1.5e,1", 3, 1.5},     {"1.5E+  2", 3, 1.5},  {"2e-x", 1, 2.0},       {"7.25E", 4, 7.25}, {"3e", 1, 3.0}, {"3e+", 1, 3.0}, {"2.5", 3, 2.5}, {"7", 1, 7.0},
                        {"3e0012,1", 6, 3e12},  {"3e+0000,1", 7, 3.0}, {"5.e3  1", 4, 5000.0}, {"4e1.5", 3, 40.0},
                        {"123456789012345e-22", 19, 123456789012345e-22}, {"1e22,", 4, 1e22}, {"1e23,", 4, 1e23},
                        {"0.000000000000001e-22,", 21, 1e-37}};
  for (const Case& c : cases) {
    // In a buffer of exactly its size, so that a read past the end is one
    // the address sanitizer sees.
    const std::unique_ptr<char[]> text(new char[c.text.size()]);
    std::copy(c.text.begin(), c.text.end(), text.get());
    for (const std::size_t cut : {c.length, c.text.size()}) {
      double value = 0;
      const char* end = convertDecimalPrefix(text.get(), text.get() + cut, value);
      ASSERT_EQ(end, text.get() + c.length) << c.text;
      EXPECT_EQ(bits(value), bits(c.value)) << c.text;
    }
  }
}

// Numbers of up to nine digits, the point anywhere or nowhere, followed by
// whatever may follow them in a file (what ends them, what continues them,
// bytes that are no ASCII), with and without room for eight bytes at a time:
// each ends where skipDecimalPrefix says and has strtod's value for its own
// text. Each is read from a buffer of exactly its size.
TEST(Double, ShortNumbersWhateverFollowsThem) {
  const std::string followers[] = {"",   ",",   ",0.5\n", " ",  "\n",  "\r\n", "e",    "E",      "e5",
                                   "E-2", "e+", ".",       ".5", "-",   "+",      "x",    "\x80\x81", std::string(1, '\0'),
                                   "9",  "12345678"};
  for (int digits = 0; digits <= 9; ++digits) {
    for (int point = -1; point <= digits; ++point) {
      std::string number;
      for (int d = 0; d <= digits; ++d) {
        if (d == point) number += '.';
        if (d < digits) number += static_cast<char>('0' + (d * 7 + 3) % 10);
      }
      if (digits == 0 && point < 0) continue;
      for (const std::string& follower : followers) {
        for (const std::string& room : {std::string(), std::string(8, ' ')}) {
          const std::string whole = number + follower + room;
          const std::unique_ptr<char[]> text(new char[whole.size()]);
          std::copy(whole.begin(), whole.end(), text.get());
          const char* last = text.get() + whole.size();
          const char* expectedEnd = skipDecimalPrefix(text.get(), last);
          double value = -1;
          const char* end = convertDecimalPrefix(text.get(), last, value);
          ASSERT_EQ(end, expectedEnd) << quotedBytes(whole);
          if (end == nullptr) continue;
          const std::string own(const_cast<const char*>(text.get()), end);
          EXPECT_EQ(bits(value), bits(std::strtod(own.c_str(), nullptr))) << quotedBytes(whole);
        }
      }
    }
  }
}

}  // namespace
