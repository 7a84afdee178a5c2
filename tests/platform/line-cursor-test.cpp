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

TEST(LineCursor, LoneCarriageReturnsOnly) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "1.0\r";
  const auto lines = linesOf(text);
  ASSERT_EQ(lines.size(), 10000u);
  EXPECT_EQ(lines.back(), "1.0");
}

}  // namespace
