#include "platform/file-read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "test-dir.h"

namespace {

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  LineCursor cursor = lineCursor(text);
  std::string_view line;
  while (nextLine(cursor, line)) lines.emplace_back(line);
  return lines;
}

std::string readFailure(const std::string& path) {
  return failureOf([&] { readTextFile(path); });
}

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

TEST(ReadTextFile, DropsOnlyALeadingByteOrderMark) {
  TestDir dir;
  writeFile("bom.txt", "\xEF\xBB\xBFheading\nx\xEF\xBB\xBF\n");
  EXPECT_EQ(readTextFile("bom.txt"), "heading\nx\xEF\xBB\xBF\n");
  writeFile("two.txt", "\xEF\xBB\xBF\xEF\xBB\xBFx");
  EXPECT_EQ(readTextFile("two.txt"), "\xEF\xBB\xBFx");
  writeFile("empty.txt", "");
  EXPECT_EQ(readTextFile("empty.txt"), "");
  writeFile("binary.txt", std::string("a\0b\n", 4));
  EXPECT_EQ(readTextFile("binary.txt"), std::string("a\0b\n", 4));
}

TEST(ReadTextFile, DecodingFailureNamesFileLineAndOffset) {
  TestDir dir;
  struct Case {
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {"heading\n1.0\r\nabc\xC3(\n", "t.txt:3: Failed to decode data using encoding 'utf-8': invalid byte 0xC3 at byte offset 16"},
      {"\xFF", "t.txt:1: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset 0"},
      {"a\rb\rc\xED\xA0\x80", "t.txt:3: Failed to decode data using encoding 'utf-8': invalid byte 0xED at byte offset 5"},
      {"\xEF\xBB\xBF\n\xC0\x80", "t.txt:2: Failed to decode data using encoding 'utf-8': invalid byte 0xC0 at byte offset 4"},
  };
  for (const Case& c : cases) {
    writeFile("t.txt", c.content);
    EXPECT_EQ(readFailure("t.txt"), c.message);
  }
}

TEST(ReadTextFile, FileSystemFailures) {
  TestDir dir;
  EXPECT_EQ(readFailure("missing.ref"), "Cannot open file: missing.ref: No such file or directory");
  std::filesystem::create_directory("folder");
  EXPECT_EQ(readFailure("folder"), "Cannot read file: folder: Is a directory");
}

}  // namespace
