#include "platform/input-file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/line-stream.h"
#include "test-dir.h"

namespace {

// An input is read as the file it was when opened: one renamed over it
// afterwards is not seen, and bytes appended past its size are not read.
TEST(InputFile, ReadAsItWasWhenOpened) {
  TestDir dir;
  writeFile("t.txt", "old 1\nold 2\n");
  const InputFile file = openInput("t.txt");
  writeFile("new.txt", "new\n");
#ifdef _WIN32
  // Windows replaces no file that is open: the other program's rename fails,
  // and the run reads what it opened all the same.
  EXPECT_THROW(std::filesystem::rename("new.txt", "t.txt"), std::filesystem::filesystem_error);
#else
  std::filesystem::rename("new.txt", "t.txt");
#endif
  std::vector<std::string> lines;
  streamTextLines(file, [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"old 1", "old 2"}));

  // Moved, it is still the one open file: the old value closes nothing.
#ifdef _WIN32
  std::filesystem::rename("new.txt", "t.txt");  // t.txt is no longer open
#endif
  std::vector<InputFile> held;
  held.push_back(openInput("t.txt"));
  held.push_back(openInput("t.txt"));  // the first moves as the vector grows
  lines.clear();
  streamTextLines(held[0], [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"new"}));

  writeFile("grows.txt", "a\nb\n");
  const InputFile grows = openInput("grows.txt");
  writeFile("grows.txt", "a\nb\nc\n");  // the same file, rewritten longer
  lines.clear();
  streamTextLines(grows, [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
