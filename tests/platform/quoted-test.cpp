#include "platform/error.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(Quoted, ControlCharactersSpeltOutAndLongTextsCut) {
  const std::string a79 = repeat("a", 79);
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"1.0 2.0", "\"1.0 2.0\""},
      // Printable ASCII, quotes and backslashes included, and valid UTF-8 stay as they are.
      {"a\"b\\t c~", "\"a\"b\\t c~\""},
      {"Grünbach–Süd 日本", "\"Grünbach–Süd 日本\""},
      {std::string("1\0" "2", 3), "\"1\\02\""},
      {"1.0\t2.0\r\n", "\"1.0\\t2.0\\r\\n\""},
      {"\x01\x1B\x1F\x7F ", "\"\\x01\\x1B\\x1F\\x7F \""},
      // Bytes that are no UTF-8 are kept; each counts as one character.
      {"\xFF\xC3(", "\"\xFF\xC3(\""},
      // Eighty characters are shown whole, whatever their bytes.
      {a79 + "b", "\"" + a79 + "b\""},
      {repeat("é", 80), "\"" + repeat("é", 80) + "\""},
      {repeat("\t", 80), "\"" + repeat("\\t", 80) + "\""},
      // Past eighty: the first eighty, then the length in characters.
      {a79 + "bc", "\"" + a79 + "b\"... (81 characters)"},
      {a79 + "日本", "\"" + a79 + "日\"... (81 characters)"},
      {a79 + "\xF0\x9F\x98\x80" "x", "\"" + a79 + "\xF0\x9F\x98\x80\"... (81 characters)"},
      {repeat("é", 3000), "\"" + repeat("é", 80) + "\"... (3000 characters)"},
      {repeat("\t", 81), "\"" + repeat("\\t", 80) + "\"... (81 characters)"},
      // A cut sequence or a stray continuation byte is a character of its own.
      {a79 + "\xE6\x97" "x", "\"" + a79 + "\xE6\"... (82 characters)"},
      {a79 + "\x80\x80", "\"" + a79 + "\x80\"... (81 characters)"},
      {repeat("\xFF", 81), "\"" + repeat("\xFF", 80) + "\"... (81 characters)"},
  };
  for (const Case& c : cases) EXPECT_EQ(::quoted(c.text), c.shown) << c.text;
}

}  // namespace
