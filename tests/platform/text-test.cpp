#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every white-space character of the set, as UTF-8.
const std::vector<std::string> kSpaces = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
    "\xEF\xBB\xBF",
};

TEST(Trim, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  for (const std::string& s : kSpaces) {
    EXPECT_EQ(trim(s + "1.5" + s), "1.5") << "space bytes " << s.size();
    EXPECT_EQ(trim(s + s + "x y" + s + " "), "x y");
    EXPECT_EQ(trim(s), "");
  }
}

TEST(Trim, KeepsCharactersOutsideTheSet) {
  const std::string kept[] = {
      "\xC2\xA1x",       // U+00A1, next to NO-BREAK SPACE
      "x\xE2\x80\x8B",   // U+200B ZERO WIDTH SPACE is not white space here
      "\xE2\x80\x8Bx",
      "x\xE2\x80\xAA",   // U+202A
      "\xE3\x80\x81x",   // U+3001
      "x\x1C",           // information separators are not white space here
      "\xC3\xA9",
  };
  for (const std::string& s : kept) EXPECT_EQ(trim(s), s);
}

TEST(Split, KeepsEveryField) {
  using Fields = std::vector<std::string_view>;
  EXPECT_EQ(split("", ","), Fields{""});
  EXPECT_EQ(split("a,b", ","), (Fields{"a", "b"}));
  EXPECT_EQ(split(",a,,b,", ","), (Fields{"", "a", "", "b", ""}));
  EXPECT_EQ(split("1  2   3", "  "), (Fields{"1", "2", " 3"}));
  EXPECT_EQ(split("1    2", "  "), (Fields{"1", "", "2"}));
  EXPECT_EQ(split("a     b", "  "), (Fields{"a", "", " b"}));
}

TEST(FindText, FirstPositionOrMinusOne) {
  EXPECT_EQ(findText("w_c12l3_", "c"), 2);
  EXPECT_EQ(findText("abc", "x"), -1);
  EXPECT_EQ(findText("", "c"), -1);
}

// A-Z and only A-Z count as a-z, at every place of the eight bytes hashed
// at once: '@' and '[' beside them, and '`' and '{' beside a-z, do not.
TEST(Caseless, EveryLetterAndOnlyLettersIgnoreCase) {
  for (std::size_t at = 0; at < 11; ++at) {
    for (int c = 0; c < 256; ++c) {
      std::string text(11, 'q'), lower(11, 'q');
      text[at] = static_cast<char>(c);
      lower[at] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      EXPECT_EQ(asciiCaselessHash(text), asciiCaselessHash(lower)) << c << " at " << at;
      EXPECT_TRUE(equalIgnoringAsciiCase(text, lower)) << c << " at " << at;
      if (c == '@' || c == '[' || c == '`' || c == '{') {
        std::string other = text;
        other[at] = static_cast<char>(c ^ 0x20);
        EXPECT_NE(asciiCaselessHash(text), asciiCaselessHash(other)) << c << " at " << at;
        EXPECT_FALSE(equalIgnoringAsciiCase(text, other)) << c << " at " << at;
      }
    }
  }
}

// A name is a view into the bytes of all the table's names: its hash reads
// none of the bytes around it, whatever its length (a tail of every size).
TEST(Caseless, AHashReadsOnlyItsText) {
  for (std::size_t size = 0; size <= 17; ++size) {
    const std::string a = "xx" + std::string(size, 'n') + "yyyyyyyy";
    const std::string b = "ZZ" + std::string(size, 'N') + "QQQQQQQQ";
    EXPECT_EQ(asciiCaselessHash(std::string_view(a).substr(2, size)),
              asciiCaselessHash(std::string_view(b).substr(2, size)))
        << size;
  }
}

}  // namespace
