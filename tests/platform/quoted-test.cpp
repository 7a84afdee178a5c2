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

// Each lead byte at the edges of its range, starting the eightieth character
// (shown whole when its bytes make one character, else its lead byte alone)
// and the eighty-first and last (not shown): the count is in characters.
TEST(Quoted, EveryLeadByteTakesTheLengthOfItsCharacter) {
  const std::string a79 = repeat("a", 79);
  const std::string a80 = repeat("a", 80);
  struct Case {
    const char* lead;
    std::string character;   // a character that starts with the lead byte, or the bytes that follow it
    std::size_t characters;  // what those bytes count as
  };
  const Case cases[] = {
      {"7F", "\x7F", 1},
      {"80", "\x80\x80", 2},                  // continuation bytes stand alone
      {"C1", "\xC1\xBF", 2},                  // an overlong lead, then a continuation
      {"C2", "\xC2\x80", 1},                  // U+0080
      {"DF", "\xDF\xBF", 1},                  // U+07FF
      {"E0", "\xE0\xA0\x80", 1},              // U+0800
      {"EF", "\xEF\xBF\xBF", 1},              // U+FFFF
      {"F0", "\xF0\x90\x80\x80", 1},          // U+10000
      {"F4", "\xF4\x8F\xBF\xBF", 1},          // U+10FFFF
      {"F5", "\xF5\x80\x80\x80", 4},          // past U+10FFFF: no lead at all
      {"FF", "\xFF\xBF\xBF\xBF", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lead);
    const std::string& x = c.character;
    const std::string count = std::to_string(80 + c.characters);
    // What is shown of x when it starts the eightieth character: the whole
    // character, or its lead byte alone. \x7F is spelt out.
    const std::string first = x == "\x7F" ? "\\x7F" : c.characters == 1 ? x : x.substr(0, 1);
    // The eightieth character, then one more.
    EXPECT_EQ(::quoted(a79 + x + "z"), "\"" + a79 + first + "\"... (" + count + " characters)");
    // The eighty-first and last: not shown, but counted.
    EXPECT_EQ(::quoted(a80 + x), "\"" + a80 + "\"... (" + count + " characters)");
    // Eighty characters in all: nothing cut.
    if (c.characters == 1) {
      EXPECT_EQ(::quoted(a79 + x), "\"" + a79 + first + "\"");
    }
  }
}

// A lead byte whose sequence is cut short, or whose next bytes do not fit it,
// is a character of one byte; the bytes after it count on their own.
TEST(Quoted, MalformedSequencesCountByteByByte) {
  const std::string a79 = repeat("a", 79);
  struct Case {
    std::string bytes;
    std::size_t characters;
  };
  const Case cases[] = {
      {"\xC2", 1},                  // cut short
      {"\xDF" "z", 2},              // cut by an ASCII byte
      {"\xE0\xA0", 2},              // three bytes wanted, two there
      {"\xEF\xBF" "z", 3},
      {"\xF0\x90\x80", 3},          // four wanted, three there
      {"\xF4\x8F\xBF" "z", 4},
      {"\xE0\x80\x80", 3},          // overlong
      {"\xED\xA0\x80", 3},          // a surrogate
      {"\xF0\x80\x80\x80", 4},      // overlong
      {"\xF4\x90\x80\x80", 4},      // past U+10FFFF
      {"\xC2\xC2\x80", 2},          // a lead where a continuation should be: the second is whole
  };
  const std::string a80 = repeat("a", 80);
  for (const Case& c : cases) {
    SCOPED_TRACE(::quoted(c.bytes));
    const std::string count = std::to_string(80 + c.characters);
    // The lead as the eightieth character: alone is shown of its bytes.
    EXPECT_EQ(::quoted(a79 + c.bytes + "z"), "\"" + a79 + c.bytes.substr(0, 1) + "\"... (" + count + " characters)");
    // At the end of the text, past the cut.
    EXPECT_EQ(::quoted(a80 + c.bytes), "\"" + a80 + "\"... (" + count + " characters)");
  }
}

}  // namespace
