#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr auto npos = std::string_view::npos;

TEST(Utf8, FindsTheFirstInvalidByte) {
  struct Case {
    std::string text;
    std::size_t bad;
  };
  const Case cases[] = {
      {"", npos},
      {"plain ASCII text, long enough for the eight-byte path", npos},
      {"\xC3\xA9t\xC3\xA9", npos},                  // été
      {"\xE2\x82\xAC \xF0\x9F\x92\xA7", npos},      // euro sign, droplet
      {"\xF4\x8F\xBF\xBF", npos},                   // U+10FFFF, the last code point
      {"\xED\x9F\xBF", npos},                       // U+D7FF, just below the surrogates
      {"ab\x80", 2},                                // stray continuation byte
      {"\xC0\x80", 0},                              // overlong NUL
      {"\xC1\xBF", 0},                              // overlong two-byte form
      {"\xE0\x80\xAF", 0},                          // overlong three-byte form
      {"\xF0\x80\x80\xAF", 0},                      // overlong four-byte form
      {"\xED\xA0\x80", 0},                          // encoded surrogate U+D800
      {"\xF4\x90\x80\x80", 0},                      // U+110000
      {"\xF5\x80\x80\x80", 0},                      // lead byte past the range
      {"\xFF", 0},
      {"x\xE2\x82", 1},                             // truncated at the end
      {"x\xE2\x82y", 1},                            // truncated before ASCII
      {"x\xF0\x9F\x92", 1},
      {std::string(37, 'a') + "\xC3", 37},          // after several ASCII words
      {std::string(16, 'a') + "\xC3\xA9" + std::string(9, 'b') + "\x80", 27},
  };
  for (const Case& c : cases) EXPECT_EQ(findInvalidUtf8(c.text), c.bad) << c.text;
}

// A NUL byte is UTF-8, so findInvalidUtf8 passes it; findNonText stops at it,
// at every place within the words and blocks its fast path tests at once.
TEST(Utf8, ANulByteIsNoText) {
  for (std::size_t at = 0; at < 70; ++at) {
    std::string text(70, 'a');
    text[at] = '\0';
    EXPECT_EQ(findInvalidUtf8(text), npos) << at;
    EXPECT_EQ(findNonText(text), at) << at;
    text[at] = '\x01';  // next to a borrow, but not zero
    EXPECT_EQ(findNonText(text), npos) << at;
  }
  EXPECT_EQ(findNonText(std::string("\xC3\xA9\0\xFF", 4)), 2u);  // the first of either kind
  EXPECT_EQ(findNonText(std::string("\xFF\0", 2)), 0u);
  EXPECT_EQ(findNonText("\xC0\x80"), 0u);  // an overlong NUL is no UTF-8 at all
  EXPECT_EQ(findNonText("plain text with \xE2\x82\xAC and nothing odd in it at all"), npos);
}

TEST(Utf8, LastCharacterStart) {
  EXPECT_EQ(lastCharStart(""), 0u);
  EXPECT_EQ(lastCharStart("ab"), 1u);
  EXPECT_EQ(lastCharStart("a\xC3\xA9"), 1u);
  EXPECT_EQ(lastCharStart("a\xF0\x9F\x92\xA7"), 1u);
  EXPECT_EQ(lastCharStart("\xE2\x82\xAC"), 0u);
}

}  // namespace
