/*
 * Checks what readTextFile returns and the exact message it fails with, on files written into a
 * TestDir of each test's own. Covered are the byte order mark, bytes that are not text, paths that
 * cannot be read, and a named pipe, whose size is not known beforehand.
 */
#include "platform/file-read.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <thread>
#include <string>

#include "test-dir.h"

namespace {

// The message of the failure, for comparison as a whole.
std::string readFailure(const std::string& path) {
  return failureOf([&] { readTextFile(path); });
}

TEST(ReadTextFile, DropsOnlyALeadingByteOrderMark) {
  TestDir dir;
  writeFile("bom.txt", "\xEF\xBB\xBFheading\nx\xEF\xBB\xBF\n");
  EXPECT_EQ(readTextFile("bom.txt"), "heading\nx\xEF\xBB\xBF\n");
  // Of two marks in a row only the first is dropped; the second is content.
  writeFile("two.txt", "\xEF\xBB\xBF\xEF\xBB\xBFx");
  EXPECT_EQ(readTextFile("two.txt"), "\xEF\xBB\xBFx");
  writeFile("empty.txt", "");
  EXPECT_EQ(readTextFile("empty.txt"), "");
}

TEST(ReadTextFile, DecodingFailureNamesFileLineAndOffset) {
  TestDir dir;
  struct Case {
    // A std::string, because some contents hold NUL bytes, at which a plain literal would be cut;
    // those rows give their length.
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {"heading\n1.0\r\nabc\xC3(\n", "t.txt:3: Failed to decode data using encoding 'utf-8': invalid byte 0xC3 at byte offset 16"},
      {"\xFF", "t.txt:1: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset 0"},
      {"a\rb\rc\xED\xA0\x80", "t.txt:3: Failed to decode data using encoding 'utf-8': invalid byte 0xED at byte offset 5"},
      {"\xEF\xBB\xBF\n\xC0\x80", "t.txt:2: Failed to decode data using encoding 'utf-8': invalid byte 0xC0 at byte offset 4"},
      // A NUL is UTF-8, but no text holds one; the first bad byte of either kind wins.
      {std::string("a\nb\0\xFF", 5), "t.txt:2: the file holds a NUL byte at byte offset 3, which no text does (a file zero-filled by a crash?)"},
      {std::string("a\xFF\0", 3), "t.txt:1: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset 1"},
      {std::string(40, 'x') + std::string(1, '\0'), "t.txt:1: the file holds a NUL byte at byte offset 40, which no text does (a file zero-filled by a crash?)"},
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
  // A directory fails with "read", not "open", unlike the missing file.
  EXPECT_EQ(readFailure("folder"), "Cannot read file: folder: Is a directory");
}

#ifndef _WIN32
// A stream has no size: it is read to its end, however far past the first
// buffer that goes.
TEST(ReadTextFile, AStreamIsReadToItsEnd) {
  TestDir dir;
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  std::string text;
  // 23890 bytes in all, each line different, so that a lost or repeated piece shows.
  for (int i = 0; i < 5000; ++i) text += std::to_string(i) + "\n";
  // Opening a pipe waits for its other end, so writing and reading from one thread would hang.
  std::thread writer([&] { writeFile("fifo", text); });
  const std::string read = readTextFile("fifo");
  writer.join();
  // Compared with == inside EXPECT_TRUE so that a failure prints the sizes, not both texts.
  EXPECT_TRUE(read == text) << read.size() << " bytes of " << text.size();
}
#endif

}  // namespace
