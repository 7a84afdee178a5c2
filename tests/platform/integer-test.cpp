/*
 * Runs toInteger over two tables of texts, one that must convert and one that must fail; every
 * check prints its text, so a failure names the input.
 */
#include "platform/integer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Integer, ConvertsTheGrammar) {
  struct Case {
    std::string text;
    std::int64_t value;
  };
  // White space around the number is dropped, U+00A0, U+3000 and a byte-order mark included. A
  // leading zero does not mean octal (012 is 12), and the range limits the value, not the count of
  // digits. Literals are split after an escape because "\xA0" would otherwise take the 42 after it
  // as more hex digits.
  const Case cases[] = {
      {"0", 0},
      {"12", 12},
      {"012", 12},
      {"+7", 7},
      {"-7", -7},
      {"-0", 0},
      {" 12 ", 12},
      {"\t3\r\n", 3},
      {"\xC2\xA0" "42\xE3\x80\x80", 42},
      {"\xEF\xBB\xBF" "5", 5},
      {"0x1A", 26},
      {"0XfF", 255},
      {"-0x10", -16},
      {"+0x0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x7FFFFFFFFFFFFFFF", INT64_MAX},
      {"-0x8000000000000000", INT64_MIN},
      {"00000000000000000000000000009", 9},
  };
  for (const Case& c : cases) {
    const IntegerResult r = toInteger(c.text);
    EXPECT_EQ(r.status, IntegerStatus::ok) << c.text;
    EXPECT_EQ(r.value, c.value) << c.text;
  }
}

TEST(Integer, RejectsWithTheRightMessage) {
  struct Case {
    std::string text;
    const char* message;
  };
  // Nothing left after trimming, or a lone sign, names no radix; otherwise a 0x prefix picks radix
  // 16. Bad syntax wins over range: twenty nines and an x are an invalid number, not one past the
  // limit.
  const Case cases[] = {
      {"", "Invalid number"},
      {"   ", "Invalid number"},
      {"\xE2\x80\xA8", "Invalid number"},
      {"+", "Invalid number"},
      {" - ", "Invalid number"},
      {"3.0", "Invalid radix-10 number"},
      {"1e3", "Invalid radix-10 number"},
      {"12a", "Invalid radix-10 number"},
      {"- 5", "Invalid radix-10 number"},
      {"+-5", "Invalid radix-10 number"},
      {"1 2", "Invalid radix-10 number"},
      {"\"3\"", "Invalid radix-10 number"},
      {"\xEF\xBC\x93", "Invalid radix-10 number"},  // fullwidth digit three
      {"99999999999999999999x", "Invalid radix-10 number"},
      {"0x", "Invalid radix-16 number"},
      {"0xG", "Invalid radix-16 number"},
      {"0x-1", "Invalid radix-16 number"},
      {"0x1.0", "Invalid radix-16 number"},
      {"9223372036854775808", "Positive input exceeds the limit of integer"},
      {"99999999999999999999", "Positive input exceeds the limit of integer"},
      {"0x8000000000000000", "Positive input exceeds the limit of integer"},
      {"-9223372036854775809", "Negative input exceeds the limit of integer"},
      {"-0x8000000000000001", "Negative input exceeds the limit of integer"},
  };
  for (const Case& c : cases) {
    const IntegerResult r = toInteger(c.text);
    EXPECT_NE(r.status, IntegerStatus::ok) << c.text;
    // Compares the characters; EXPECT_EQ on two const char* would compare addresses.
    EXPECT_STREQ(integerMessage(r.status), c.message) << c.text;
  }
}

}  // namespace
