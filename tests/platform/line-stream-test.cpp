#include "platform/line-stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lines-of.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "test-dir.h"

namespace {

// The lines streamTextLines hands on, or its failure, in the form readTextFile
// and a LineCursor give them.
std::string streamedLines(const std::string& path, std::vector<std::string>& lines) {
  return failureOf([&] { streamTextLines(path, [&](std::string_view line) { lines.emplace_back(line); }); });
}

TEST(StreamTextLines, SameLinesAndFailuresAsTheWholeText) {
  TestDir dir;
  // The file is read in pieces of 256 KiB: lines, terminators and UTF-8
  // sequences cut by a piece's end, lines longer than a piece, and failures
  // past the first piece.
  constexpr std::size_t kPiece = 256 * 1024;
  const std::string a(kPiece - 1, 'a');
  std::string shortLines;
  for (int i = 0; shortLines.size() < 3 * kPiece; ++i) {
    shortLines += i % 3 == 0 ? "1.0\r\n" : i % 3 == 1 ? "22\n" : "3\r";
  }
  const std::string contents[] = {
      a + "\r\nb\n",
      a + "\rb",
      a + "\n\rb\r",
      a.substr(1) + "\xE2\x82\xAC\n\xF0\x9F\x98\x80",
      a.substr(2) + "\xF0\x9F\x98\x80x",
      a + "\xFF\n",
      "h\r\n" + a + "\xC3(\n",
      a + "\r\nok\n\rz\xC3(",
      "head\n" + std::string(3 * kPiece, 'y') + "\nz",
      shortLines,
      shortLines + "\xED\xA0\x80",
      "\xEF\xBB\xBF" + shortLines + "end",
      std::string(kPiece - 1, ' ') + "\n",
      std::string(kPiece, '\r'),
      "\xEF\xBB\xBF",
      "",
  };
  for (const std::string& content : contents) {
    writeFile("t.txt", content);
    std::vector<std::string> expected;
    const std::string expectedFailure = failureOf([&] { expected = linesOf(readTextFile("t.txt")); });
    std::vector<std::string> lines;
    EXPECT_EQ(streamedLines("t.txt", lines), expectedFailure) << content.size();
    // Compared as a whole: a failure would print lines of a quarter megabyte.
    if (expectedFailure == "no failure") {
      EXPECT_TRUE(lines == expected) << "content of " << content.size() << " bytes";
    }
  }
  std::vector<std::string> lines;
  EXPECT_EQ(streamedLines("missing.txt", lines), "Cannot open file: missing.txt: No such file or directory");
  std::filesystem::create_directory("folder");
  EXPECT_EQ(streamedLines("folder", lines), "Cannot read file: folder: Is a directory");
}

TEST(StreamTextLines, ALineFailureGivesWayToALaterDecodingFailure) {
  TestDir dir;
  std::string lines;
  for (int i = 1; i <= 100000; ++i) lines += std::to_string(i) + "\n";
  int calls = 0;
  const auto failAtLineTwo = [&](std::string_view line) {
    ++calls;
    if (line == "2") throw Error("line 2 is bad");
  };
  writeFile("t.txt", lines);
  EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", failAtLineTwo); }), "line 2 is bad");
  EXPECT_EQ(calls, 2);  // no line after the failing one is handed on
  writeFile("t.txt", lines + "\r\n\x80");
  EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", failAtLineTwo); }),
            "t.txt:100002: Failed to decode data using encoding 'utf-8': invalid byte 0x80 at byte offset " +
                std::to_string(lines.size() + 2));
}

// Lines past their limit are told of with their number and first bytes, not
// handed on, and never held: as whole lines within a chunk, and as lines cut
// by a chunk's end whose end is then looked for, a CR LF across chunks
// included. Every other line, and every failure, is as without limits.
TEST(StreamTextLines, LinesPastTheirLimitAreToldOfNotHeld) {
  TestDir dir;
  constexpr std::size_t kPiece = 256 * 1024;
  constexpr std::size_t kHeading = 12, kLine = 20;
  const std::string longLine(kPiece + 100, 'y');
  const std::string contents[] = {
      "heading of 12\nline of exactly twenty\nline one longer than 20\nshort\n",
      "a heading longer than twelve\r\nshort\rnot short at all, no, not at all\r\nend",
      "h\n" + longLine + "\nz\n",
      "h\n" + std::string(kPiece - 3, 'y') + "\r\nz",
      "h\n" + std::string(kPiece - 2, 'y') + "\r\nz",
      "h\n" + std::string(kPiece - 3, 'y') + "\rz",
      "h\n" + longLine,
      "\xEF\xBB\xBF" + longLine + "\nz",
      "h\n" + longLine + "\xFF\nz",
      "h\n" + longLine + "\n\xC3(\n",
      // Lines cut by a chunk's end that end with a lone CR, and with a CR
      // that is the last byte of the next chunk, its LF in the one after.
      "h\n" + longLine + "\rz\n",
      "h\n" + std::string(2 * kPiece - 3, 'y') + "\r\nz",
      "h\n" + std::string(2 * kPiece - 3, 'y') + "\rz",
  };
  const auto limitOf = [&](std::size_t number) { return number == 1 ? kHeading : kLine; };
  for (const std::string& content : contents) {
    writeFile("t.txt", content);
    std::vector<std::string> expected;
    const std::string expectedFailure = failureOf([&] {
      const std::vector<std::string> whole = linesOf(readTextFile("t.txt"));
      for (std::size_t i = 0; i < whole.size(); ++i) {
        const std::size_t limit = limitOf(i + 1);
        expected.push_back(whole[i].size() > limit ? "long " + std::to_string(i + 1) + " " + whole[i].substr(0, limit)
                                                   : whole[i]);
      }
    });
    std::vector<std::string> got;
    LineLimits limits;
    limits.longestHeading = kHeading;
    limits.longestLine = kLine;
    limits.onLong = [&](std::size_t number, std::string_view start) {
      got.push_back("long " + std::to_string(number) + " " + std::string(start));
    };
    const std::string failure =
        failureOf([&] { streamTextLines("t.txt", [&](std::string_view line) { got.emplace_back(line); }, limits); });
    EXPECT_EQ(failure, expectedFailure) << content.size();
    if (expectedFailure == "no failure") {
      EXPECT_TRUE(got == expected) << "content of " << content.size() << " bytes";
    }
  }
}

}  // namespace
