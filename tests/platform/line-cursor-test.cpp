#include "platform/line-cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lines-of.h"

namespace {

TEST(LineCursor, TerminatorsAndEmptyLines) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r", {"a"}},
      {"\n", {""}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\n\rb\r", {"a", "", "b"}},
      {"\r\r\r", {"", "", ""}},
      {"x\n\r", {"x", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(linesOf(c.text), c.lines) << testing::PrintToString(c.text);
}

// The line of an offset, in a text that may be a view into a longer one: a
// CR at the view's end is a line end of its own, whatever follows it.
TEST(LineNumberAt, CountsEveryLineEndBeforeTheOffset) {
  const std::string_view text = "a\nb\r\nc\rd";
  const struct {
    std::size_t offset, line;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 4}};
  for (const auto& c : cases) EXPECT_EQ(lineNumberAt(text, c.offset), c.line) << c.offset;
  const std::string_view cut = std::string_view("a\r\nb").substr(0, 2);  // "a\r", a LF just past it
  EXPECT_EQ(lineNumberAt(cut, 2), 2u);
}

TEST(LineCursor, LoneCarriageReturnsOnly) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "1.0\r";
  const auto lines = linesOf(text);
  ASSERT_EQ(lines.size(), 10000u);
  EXPECT_EQ(lines.back(), "1.0");
}

}  // namespace
