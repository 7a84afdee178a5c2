#include "platform/text-pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "lines-of.h"
#include "platform/file-read.h"
#include "platform/input-file.h"
#include "platform/line-stream.h"
#include "test-dir.h"

namespace {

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

// Given the longest line, cutting a file ends at the first line longer:
// its last piece ends one byte past that line's limit, however far into the
// file, or into a chunk, the line starts and ends; nothing past that byte
// is looked at, so a bad byte after it (even a sequence it cuts) is not the
// failure, while one before it is. Reading that piece's lines with the limit
// tells of the long line at its number.
TEST(CutTextFile, ALineLongerThanTheLongestEndsTheCut) {
  TestDir dir;
  constexpr std::size_t kLongest = 100000;
  std::string head = "\xEF\xBB\xBFheading\n";
  for (int i = 0; head.size() < 3 * 1024 * 1024; ++i) head += "w" + std::to_string(i) + ",1.5\n";
  const std::size_t headLines = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
  struct Case {
    std::string text;
    std::size_t longStart;  // offset of the long line, or 0 for a failure
    std::string failure;
  };
  const std::string longLine = std::string(kLongest, 'x') + "\xE2\x82\xAC\xFF\n";
  const std::vector<Case> cases = {
      {head + longLine + "z\n", head.size(), ""},
      {head + std::string(kLongest + 1, 'y') + "\xFF", head.size(), ""},
      {"\xEF\xBB\xBF" + std::string(kLongest + 1, 'h') + "\n" + head, 3, ""},
      {head.substr(0, 100) + "\r" + head.substr(100) + longLine, head.size() + 1, ""},
      // The bytes of a byte-order mark inside a line, where a chunk starts,
      // are bytes of that line.
      {"\xEF\xBB\xBF\n" + std::string(65536 - 4, 'a') + "\xEF\xBB\xBF" + std::string(kLongest - 65536 + 2, 'a') +
           "\n\xFF",
       4, ""},
      {head + "\xC3(\n" + longLine, 0,
       "t.txt:" + std::to_string(headLines + 1) + ": Failed to decode data using encoding 'utf-8': invalid byte 0xC3 "
                                                   "at byte offset " + std::to_string(head.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longStart);
    writeFile("t.txt", c.text);
    const InputFile file = openInput("t.txt");
    std::vector<TextPiece> pieces;
    const std::string failure = failureOf([&] { pieces = cutTextFile(file, 4, kLongest); });
    if (c.longStart == 0) {
      EXPECT_EQ(failure, c.failure);
      continue;
    }
    ASSERT_EQ(failure, "no failure");
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.back().end, c.longStart + kLongest + 1);
    std::vector<std::string> lines;
    LineLimits limits;
    limits.longestHeading = limits.longestLine = kLongest;
    limits.onLong = [&](std::size_t number, std::string_view) { lines.push_back("long " + std::to_string(number)); };
    for (const TextPiece& piece : pieces) {
      streamTextPieceLines(file, piece, [&](std::string_view line) { lines.emplace_back(line); }, limits);
    }
    // The whole file's lines up to the long one, which is told of instead.
    const std::vector<std::string> whole = linesOf(c.text.substr(3, c.longStart - 3));  // past the byte-order mark
    ASSERT_EQ(lines.size(), whole.size() + 1);
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), lines.begin()));
    EXPECT_EQ(lines.back(), "long " + std::to_string(whole.size() + 1));
  }
}

// Cutting a file checks every byte of each piece a chunk of 256 KiB at a
// time: UTF-8 sequences cut by a chunk's end, a CR LF across it, bytes that
// are no UTF-8 near it, at the end of the file and in several pieces give
// the lines and the failure of the whole file read in one go.
TEST(CutTextFile, SameLineCountAndFailuresAsTheWholeText) {
  TestDir dir;
  constexpr std::size_t kChunk = 256 * 1024;
  std::string text = "heading\n";
  for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) text += "w" + std::to_string(i) + ",1.5\n";
  const auto at = [&](std::initializer_list<std::pair<std::size_t, std::string>> changes) {
    std::string changed = text;
    for (const auto& [offset, bytes] : changes) changed.replace(offset, bytes.size(), bytes);
    return changed;
  };
  const std::size_t late = text.size() - 1000;  // in the second piece
  const std::string contents[] = {
      text,
      at({{kChunk - 3, "\xF0\x9F\x98\x80"}}),
      at({{kChunk - 2, "\xF0\x9F\x98\x80"}}),
      at({{kChunk - 1, "\xE2\x82\xAC"}}),
      at({{kChunk - 1, "\r\n"}}),
      at({{kChunk - 1, "\r\r"}}),
      at({{kChunk - 1, "\xE2("}}),
      at({{kChunk - 1, "\xFF"}}),
      at({{kChunk - 4, "\xF0\x9F\x98("}}),
      at({{late, "\r\xFF"}}),
      at({{late, "\xC0\x80"}, {kChunk + 10, "\xED\xA0\x80"}}),
      text + "\xE2\x82",
      text + "\xF0",
      "\xEF\xBB\xBF" + text + "end",
  };
  for (const std::string& content : contents) {
    writeFile("t.txt", content);
    std::size_t expected = 0;
    const std::string expectedFailure = failureOf([&] { expected = linesOf(readTextFile("t.txt")).size(); });
    const InputFile file = openInput("t.txt");
    std::vector<TextPiece> pieces;
    EXPECT_EQ(failureOf([&] { pieces = cutTextFile(file, 2); }), expectedFailure) << content.size();
    if (expectedFailure != "no failure") continue;
    ASSERT_EQ(pieces.size(), 2u);
    std::uint64_t end = 0;
    std::size_t lines = 0;
    for (const TextPiece& piece : pieces) {
      EXPECT_EQ(piece.begin, end);
      EXPECT_EQ(piece.firstLine, lines + 1);
      end = piece.end;
      lines += piece.lines;
    }
    EXPECT_EQ(end, content.size());
    EXPECT_EQ(lines, expected) << content.size();
  }
  // A file that is only a byte-order mark, or empty, has no line.
  for (const std::string content : {"\xEF\xBB\xBF", ""}) {
    writeFile("t.txt", content);
    const InputFile file = openInput("t.txt");
    const std::vector<TextPiece> pieces = cutTextFile(file, 2);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].lines, 0u) << content.size();
  }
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

// Line feeds as dense as they come, and one in the same place of every
// sixteen bytes: the pieces count the lines the whole text has.
TEST(CutTextFile, DenseLineFeedsAreCounted) {
  TestDir dir;
  for (const std::size_t every : {1u, 2u, 16u, 17u, 4096u}) {
    std::string text(700 * 1024 + every / 2, 'x');
    for (std::size_t i = every - 1; i < text.size(); i += every) text[i] = '\n';
    writeFile("t.txt", text);
    const std::vector<TextPiece> pieces = cutTextFile(openInput("t.txt"), 2);
    ASSERT_EQ(pieces.size(), 2u) << every;
    std::size_t lines = 0;
    for (const TextPiece& piece : pieces) lines += piece.lines;
    const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(lines, feeds + (text.back() != '\n' ? 1 : 0)) << every;
  }
}

}  // namespace
