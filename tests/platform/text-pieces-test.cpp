#include "platform/text-pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lines-of.h"
#include "platform/file-read.h"
#include "platform/input-file.h"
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
