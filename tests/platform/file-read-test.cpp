#include "platform/file-read.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <thread>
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

// An input is read as the file it was when opened: one renamed over it
// afterwards is not seen, and bytes appended past its size are not read.
TEST(InputFile, ReadAsItWasWhenOpened) {
  TestDir dir;
  writeFile("t.txt", "old 1\nold 2\n");
  const InputFile file = openInput("t.txt");
  writeFile("new.txt", "new\n");
  std::filesystem::rename("new.txt", "t.txt");
  std::vector<std::string> lines;
  streamTextLines(file, [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"old 1", "old 2"}));

  // Moved, it is still the one open file: the old value closes nothing.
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

#ifndef _WIN32
// A stream has no size: it is read to its end, however far past the first
// buffer that goes.
TEST(ReadTextFile, AStreamIsReadToItsEnd) {
  TestDir dir;
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::to_string(i) + "\n";
  std::thread writer([&] { writeFile("fifo", text); });
  const std::string read = readTextFile("fifo");
  writer.join();
  EXPECT_TRUE(read == text) << read.size() << " bytes of " << text.size();
}
#endif

// Pieces give the lines of the whole file, UTF-8 sequences cut by the end of
// the chunks a piece is looked at in included.
TEST(StreamTextPieceLines, PiecesGiveTheLinesOfTheWholeFile) {
  TestDir dir;
  std::string text = "heading\n";
  for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) text += "w" + std::to_string(i) + ",\xE2\x82\xAC\xE2\x82\xAC\xF0\x9F\x98\x80\n";
  writeFile("t.txt", text);
  const std::vector<std::string> expected = linesOf(readTextFile("t.txt"));
  const InputFile file = openInput("t.txt");
  const std::vector<TextPiece> pieces = cutTextFile(file, 3);
  ASSERT_EQ(pieces.size(), 3u);
  std::vector<std::string> lines;
  for (const TextPiece& piece : pieces) {
    EXPECT_EQ(piece.firstLine, lines.size() + 1);
    streamTextPieceLines(file, piece, [&](std::string_view line) { lines.emplace_back(line); });
  }
  EXPECT_TRUE(lines == expected) << lines.size() << " lines of " << expected.size();
}

// A piece whose bytes no longer hold the lines counted when the file was cut
// fails, and hands on no line beyond them.
TEST(StreamTextPieceLines, ALineCountThatChangedFails) {
  TestDir dir;
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "row " + std::to_string(i % 10) + "\n";
  const struct {
    char from, to;  // every such byte of the file is rewritten in place
  } changes[] = {{' ', '\n'}, {'\n', ' '}};
  for (const auto& change : changes) {
    writeFile("t.txt", text);
    const InputFile file = openInput("t.txt");
    const std::vector<TextPiece> pieces = cutTextFile(file, 4);
    ASSERT_EQ(pieces.size(), 4u);
    std::string changed = text;
    for (char& c : changed) {
      if (c == change.from) c = change.to;
    }
    writeFile("t.txt", changed);
    for (const TextPiece& piece : pieces) {
      std::size_t handed = 0;
      EXPECT_EQ(failureOf([&] { streamTextPieceLines(file, piece, [&](std::string_view) { ++handed; }); }),
                "Cannot read file: t.txt: the file changed while it was read");
      EXPECT_LE(handed, piece.lines);
    }
  }
}

}  // namespace
