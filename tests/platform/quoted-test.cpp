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

// Every character that shows as nothing or as a plain space, or that a
// terminal acts on, is spelt out by its code point wherever it stands; its
// neighbours in the range stay as they are.
TEST(Quoted, InvisibleCharactersSpeltOutByCodePoint) {
  struct Case {
    std::string character;
    std::string shown;
  };
  const Case cases[] = {
      {"\xC2\x80", "\\u{80}"},       {"\xC2\x85", "\\u{85}"},       {"\xC2\x9B", "\\u{9b}"},
      {"\xC2\x9F", "\\u{9f}"},       {"\xC2\xA0", "\\u{a0}"},       {"\xE1\x9A\x80", "\\u{1680}"},
      {"\xE2\x80\x80", "\\u{2000}"}, {"\xE2\x80\x85", "\\u{2005}"}, {"\xE2\x80\x8A", "\\u{200a}"},
      {"\xE2\x80\xA8", "\\u{2028}"}, {"\xE2\x80\xA9", "\\u{2029}"}, {"\xE2\x80\xAF", "\\u{202f}"},
      {"\xE2\x81\x9F", "\\u{205f}"}, {"\xE3\x80\x80", "\\u{3000}"}, {"\xEF\xBB\xBF", "\\u{feff}"},
      // Visible neighbours, and characters that are no white space, stay.
      {"\xC2\xA1", "\xC2\xA1"},           // U+00A1
      {"\xE1\x9A\x81", "\xE1\x9A\x81"},   // U+1681
      {"\xE2\x80\x8B", "\xE2\x80\x8B"},   // U+200B
      {"\xE2\x80\xAA", "\xE2\x80\xAA"},   // U+202A
      {"\xEF\xBB\xBE", "\xEF\xBB\xBE"},   // U+FEFE
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      // Four bytes whose low bits, read as three, would spell U+2000.
      {"\xF2\x80\x80\x80", "\xF2\x80\x80\x80"},   // U+80000
      // A cut sequence is no character: its bytes stay as today.
      {"\xC2", "\xC2"},
      {"\xEF\xBB", "\xEF\xBB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string& x = c.character;
    const std::string& s = c.shown;
    EXPECT_EQ(::quoted(x), "\"" + s + "\"");
    EXPECT_EQ(::quoted(x + "w1"), "\"" + s + "w1\"");
    EXPECT_EQ(::quoted("irrigation" + x), "\"irrigation" + s + "\"");
    EXPECT_EQ(::quoted("w_c1" + x + "l1_"), "\"w_c1" + s + "l1_\"");
    EXPECT_EQ(::quoted(x + x + "\t" + x), "\"" + s + s + "\\t" + s + "\"");
  }
  // Spelt out, a character still counts as one of the eighty shown.
  const std::string a79 = repeat("a", 79);
  EXPECT_EQ(::quoted(a79 + "\xC2\x85" + "bc"), "\"" + a79 + "\\u{85}\"... (82 characters)");
  EXPECT_EQ(::quoted(a79 + "b" + "\xEF\xBB\xBF"), "\"" + a79 + "b\"... (81 characters)");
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
    const std::string first = x == "\x7F"       ? "\\x7F"
                              : x == "\xC2\x80" ? "\\u{80}"
                              : c.characters == 1 ? x
                                                  : x.substr(0, 1);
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
