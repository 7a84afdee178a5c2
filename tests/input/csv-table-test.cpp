#include "input/csv-table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "input/cell-props.h"
#include "input/layer-props.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/findings.h"
#include "platform/memory.h"
#include "platform/input-file.h"
#include "platform/parallel.h"
#include "platform/text.h"
#include "test-dir.h"

namespace {

const std::string kLayerFile = "input-quenrith-rep_well_dom-valley.csv";

// The hints after a table line's failure.
const std::string kSemicolons = ": the line holds ';': fields are separated by commas";
const std::string kBlank = ": the line is blank; a table has no blank lines";
const std::string kWellFile = "input-quenrith-irr-valley.csv";

TEST(CsvTable, RowsOfFields) {
  TestDir dir;
  using Rows = CsvRows;
  struct Case {
    std::string content;
    Rows rows;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {{""}}},
      {"h\n1,2\n", {{"h"}, {"1", "2"}}},
      {"h\r\n,a,,\"b\",\r\n", {{"h"}, {"", "a", "", "\"b\"", ""}}},
      {"h\r a ; b \rx", {{"h"}, {" a ; b "}, {"x"}}},
  };
  for (const Case& c : cases) {
    writeFile("t.csv", c.content);
    EXPECT_EQ(readCsvToLists("t.csv"), c.rows) << c.content;
  }
}

// Plain integers of no digit to twenty, followed by what may follow them in
// a row, with and without room for eight bytes at a time: the first 18
// digits at most, their value and where they end. Each is read from a buffer
// of exactly its size.
TEST(CsvTable, PlainIntegersWhateverFollowsThem) {
  const std::string followers[] = {"", ",", ",0.5\n", "\n", "\r\n", ".", " ", "-", "\x80", std::string(1, '\0')};
  for (std::size_t digits = 0; digits <= 20; ++digits) {
    std::string number;
    for (std::size_t d = 0; d < digits; ++d) number += static_cast<char>('0' + (d * 7 + 9) % 10);
    for (const std::string& follower : followers) {
      for (const std::string& room : {std::string(), std::string(8, ' ')}) {
        const std::string whole = number + follower + room;
        const std::unique_ptr<char[]> text(new char[whole.size()]);
        std::copy(whole.begin(), whole.end(), text.get());
        std::int64_t value = -1;
        const char* end = takePlainInteger(text.get(), text.get() + whole.size(), value);
        const std::string where = number + " + " + std::to_string(follower.size() + room.size()) + " bytes";
        if (digits == 0) {
          EXPECT_EQ(end, nullptr) << where;
          continue;
        }
        const std::size_t taken = std::min<std::size_t>(digits, 18);
        ASSERT_EQ(end, text.get() + taken) << where;
        EXPECT_EQ(value, std::stoll(number.substr(0, taken))) << where;
      }
    }
  }
}

// The columns of a table's rows.
struct Columns {
  std::vector<std::int64_t> cells;
  std::vector<double> factors;
  std::vector<std::int64_t> layers;
};

Columns columnsOf(const LayerProps& t) {
  Columns c;
  for (std::size_t k = 0; k < t.rows.size(); ++k) {
    c.cells.push_back(t.rows[k].cell);
    c.factors.push_back(t.rows[k].factor);
    c.layers.push_back(t.rows[k].layer);
  }
  return c;
}

TEST(LayerProps, ReadsRowsAfterTheHeading) {
  TestDir dir;
  struct Case {
    std::string content;
    std::vector<std::int64_t> cells;
    std::vector<double> factors;
    std::vector<std::int64_t> layers;
  };
  const Case cases[] = {
      {"", {}, {}, {}},
      {"cell,factor,layer", {}, {}, {}},
      {"cell,factor,layer\n", {}, {}, {}},
      {"\n", {}, {}, {}},
      {"1.5,x,\"y\";;\n7,1,2\n", {7}, {1.0}, {2}},
      {"h\n12, 0.5 ,3\n", {12}, {0.5}, {3}},
      {"h\n012,1e0,0x2,extra,,fields\n", {12}, {1.0}, {2}},
      {"h\n1,2,3,\n", {1}, {2.0}, {3}},
      {"h\n\xC2\xA0" "5\xE3\x80\x80,\t-0.25,\xE2\x80\x83" "1\r\n+6,NaN,-1", {5, 6}, {-0.25, NAN}, {1, -1}},
      {"h\n9223372036854775807,1,-9223372036854775808\n", {INT64_MAX}, {1.0}, {INT64_MIN}},
      // Rows held in 32 bits and rows whose numbers are kept aside, mixed.
      {"h\n4294967295,1,1\n4294967294,2,4294967295\n-3,3,2\n5,4,4294967296\n0,5,0\n4294967296,6,7\n",
       {4294967295, 4294967294, -3, 5, 0, 4294967296}, {1, 2, 3, 4, 5, 6}, {1, 4294967295, 2, 4294967296, 0, 7}},
      // Past the one-pass reading of plain rows: 18 and 19 digits, a factor
      // that ends in an exponent, a fourth field.
      {"h\n123456789012345678,1e-3,1\n1234567890123456789,2.5E+1,12\n7,.5,3,x\n",
       {123456789012345678, 1234567890123456789, 7}, {1e-3, 25.0, 0.5}, {1, 12, 3}},
  };
  for (const Case& c : cases) {
    writeFile(kLayerFile, c.content);
    const Columns t = columnsOf(readLayerProps(kLayerFile));
    EXPECT_EQ(t.cells, c.cells) << c.content;
    EXPECT_EQ(t.layers, c.layers) << c.content;
    ASSERT_EQ(t.factors.size(), c.factors.size()) << c.content;
    for (std::size_t i = 0; i < c.factors.size(); ++i) {
      if (std::isnan(c.factors[i])) {
        EXPECT_TRUE(std::isnan(t.factors[i]));
      } else {
        EXPECT_EQ(t.factors[i], c.factors[i]) << c.content;
      }
    }
  }
}

// Factors of every length around the one-pass reading's limit of 15 digits,
// each the correctly rounded double that strtod gives.
TEST(LayerProps, FactorsAreCorrectlyRounded) {
  TestDir dir;
  std::vector<std::string> factors = {"0.1", "5.", ".25", "0.415", "123456789012345", "1234567890123456",
                                      "0.123456789012345", "0.1234567890123456", "9007199254740993", "1e-3",
                                      "000000000000000000001.5"};
  std::uint32_t state = 7;
  for (int i = 0; i < 2000; ++i) {
    std::string f;
    const int digits = 1 + static_cast<int>((state = state * 1664525u + 1013904223u) >> 28);
    const int point = static_cast<int>((state = state * 1664525u + 1013904223u) >> 28) % (digits + 1);
    for (int d = 0; d < digits; ++d) {
      if (d == point) f += '.';
      f += static_cast<char>('0' + ((state = state * 1664525u + 1013904223u) >> 28) % 10);
    }
    factors.push_back(f);
  }
  std::string text = "h\n";
  for (const std::string& f : factors) text += "1," + f + ",1\n";
  writeFile(kLayerFile, text);
  const Columns t = columnsOf(readLayerProps(kLayerFile));
  ASSERT_EQ(t.factors.size(), factors.size());
  for (std::size_t i = 0; i < factors.size(); ++i) EXPECT_EQ(t.factors[i], std::strtod(factors[i].c_str(), nullptr)) << factors[i];
}

// Tables large enough to be read in pieces on several threads: every mix of
// line ends, a byte-order mark, and failures in any piece give the rows and
// the failure (line numbers included) of the whole file read in one go.
TEST(LayerProps, LargeTablesReadInPiecesGiveTheSameRowsAndFailures) {
  TestDir dir;
  std::string body;
  const char* ends[] = {"\n", "\r\n", "\r"};
  for (int i = 0; i < 120000; ++i) {
    body += std::to_string(1 + i % 997) + "," + std::to_string(i % 7) + ".5," + std::to_string(1 + i % 3) +
            ends[(i / 1000) % 3];
  }
  const auto rowsOf = [](const std::string& content) {
    writeFile(kLayerFile, content);
    return columnsOf(readLayerProps(kLayerFile));
  };
  const Columns whole = rowsOf("\xEF\xBB\xBF" "cell,factor,layer\n" + body);
  ASSERT_EQ(whole.cells.size(), 120000u);
  for (std::size_t i = 0; i < whole.cells.size(); i += 9973) {
    EXPECT_EQ(whole.cells[i], static_cast<std::int64_t>(1 + i % 997)) << i;
    EXPECT_EQ(whole.factors[i], static_cast<double>(i % 7) + 0.5) << i;
    EXPECT_EQ(whole.layers[i], static_cast<std::int64_t>(1 + i % 3)) << i;
  }
  // Rows whose numbers are kept aside, in every piece, read side by side.
  std::string aside = body;
  std::ptrdiff_t asideRows = 0;
  for (std::size_t at = 0, i = 0; (at = aside.find('\n', at + 1)) != std::string::npos; ++i) {
    if (i % 5001 != 0) continue;
    aside.insert(at + 1, "-" + std::to_string(i + 1) + ",0.5," + std::to_string(1 + i) + "\n");
    ++asideRows;
  }
  const Columns inPieces = rowsOf("h\n" + aside);
  // Cut into pieces wherever there are cores for them, or this tests nothing.
  if (coreCount() > 1) {
    ASSERT_GT(tablePieces(openInput(kLayerFile)), 1u);
  }
  limitThreads(1);
  const Columns onOneThread = rowsOf("h\n" + aside);
  limitThreads(SIZE_MAX);
  ASSERT_GT(inPieces.cells.size(), whole.cells.size());
  EXPECT_EQ(inPieces.cells, onOneThread.cells);
  EXPECT_EQ(inPieces.layers, onOneThread.layers);
  EXPECT_EQ(inPieces.factors, onOneThread.factors);
  EXPECT_EQ(std::count_if(inPieces.cells.begin(), inPieces.cells.end(), [](std::int64_t c) { return c < 0; }), asideRows);

  // A bad field early, in the middle (past lines of every end) and late:
  // the earliest wins, with the line number of the whole file.
  const std::string f = kLayerFile;
  const std::string head = "h\n";
  std::string middle = body;
  std::size_t at = 0;
  for (int line = 0; line < 60000; ++line) {
    at = middle.find_first_of("\r\n", at) + 1;
    if (middle[at - 1] == '\r' && middle[at] == '\n') ++at;
  }
  middle.insert(at, "1,x,1\n");
  EXPECT_EQ(failureOf([&] { rowsOf(head + body + "1,x,1\n"); }),
            f + ":120002: field 2 (allocation factor): Invalid double: \"x\"");
  EXPECT_EQ(failureOf([&] { rowsOf(head + middle + "1,y,1\n"); }),
            f + ":60002: field 2 (allocation factor): Invalid double: \"x\"");
  EXPECT_EQ(failureOf([&] { rowsOf(head + "7,1,y\n" + middle); }),
            f + ":2: field 3 (layer number): Invalid radix-10 number: \"y\"");
  // A byte that is no UTF-8 late in the file wins over a bad field early.
  EXPECT_EQ(failureOf([&] { rowsOf(head + "7,1,y\n" + body + "\xFF\n"); }),
            f + ":120003: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset " +
                std::to_string(head.size() + 6 + body.size()));
}

TEST(LayerProps, LineEndingsGiveTheSameRows) {
  TestDir dir;
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    const std::string e = eol;
    writeFile(kLayerFile, "h" + e + "1,0.5,1" + e + "2,0.25,2" + e);
    const Columns t = columnsOf(readLayerProps(kLayerFile));
    EXPECT_EQ(t.cells, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(t.factors, (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(t.layers, (std::vector<std::int64_t>{1, 2}));
  }
}

TEST(LayerProps, FirstOffendingFieldInReadingOrder) {
  TestDir dir;
  const std::string f = kLayerFile;
  struct Case {
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {"h\n1,1,1\n\n2,x,1\n", f + ":3: field 1 (cell number): Invalid number: \"\"" + kBlank},
      {"h\n1,1,1\n   \n", f + ":3: field 1 (cell number): Invalid number: \"   \"" + kBlank},
      {"h\n3.0,x,y\n", f + ":2: field 1 (cell number): Invalid radix-10 number: \"3.0\""},
      {"h\n1,x,3.0\n", f + ":2: field 2 (allocation factor): Invalid double: \"x\""},
      {"h\n1,1,3.0\n", f + ":2: field 3 (layer number): Invalid radix-10 number: \"3.0\""},
      {"h\n1,1,0xZ\n", f + ":2: field 3 (layer number): Invalid radix-16 number: \"0xZ\""},
      {"h\n\"7\",1,1\n", f + ":2: field 1 (cell number): Invalid radix-10 number: \"\"7\"\""},
      {"h\n1;1;1\n", f + ":2: field 1 (cell number): Invalid radix-10 number: \"1;1;1\"" + kSemicolons},
      {"h\n1,1;5,1\n", f + ":2: field 2 (allocation factor): Invalid double: \"1;5\"" + kSemicolons},
      {"h\n1,1.0,1\n \t\n", f + ":3: field 1 (cell number): Invalid number: \" \\t\"" + kBlank},
      {"h\n1,1\n", f + ":2: line has 2 fields; field 3 (layer number) is missing"},
      {"h\n1\n", f + ":2: line has 1 fields; field 2 (allocation factor) is missing"},
      {"h\n9223372036854775808,1,1\n", f + ":2: field 1 (cell number): Positive input exceeds the limit of integer: \"9223372036854775808\""},
      {"h\n1,1,-9223372036854775809\n", f + ":2: field 3 (layer number): Negative input exceeds the limit of integer: \"-9223372036854775809\""},
      {"h\r\n1,1,1\r\n2,1,\r\n", f + ":3: field 3 (layer number): Invalid number: \"\""},
      {"h\r1,1,1\r1,1,1\r1,+,1\r", f + ":4: field 2 (allocation factor): Invalid double: \"+\""},
      // Rows that start in the plain shape and leave it.
      {"h\n1,1,1\n1,1,1x\n", f + ":3: field 3 (layer number): Invalid radix-10 number: \"1x\""},
      {"h\n12345678901234567890,1,1\n", f + ":2: field 1 (cell number): Positive input exceeds the limit of integer: \"12345678901234567890\""},
      {"h\n1,1,12345678901234567890\n", f + ":2: field 3 (layer number): Positive input exceeds the limit of integer: \"12345678901234567890\""},
      {"h\n1,1.5e,1\n", f + ":2: field 2 (allocation factor): Invalid double: \"1.5e\""},
      {"h\n1,.,1\n", f + ":2: field 2 (allocation factor): Invalid double: \".\""},
      {"h\n1,1,\n", f + ":2: field 3 (layer number): Invalid number: \"\""},
  };
  for (const Case& c : cases) {
    writeFile(f, c.content);
    EXPECT_EQ(failureOf([] { readLayerProps(kLayerFile); }), c.message) << c.content;
  }
  EXPECT_EQ(failureOf([] { readLayerProps("input-quenrith-rep_well_irr-valley.csv"); }),
            "Cannot open file: input-quenrith-rep_well_irr-valley.csv: No such file or directory");
}

std::vector<std::string> textsOf(const TextColumn& column) {
  std::vector<std::string> texts;
  for (std::size_t k = 0; k < column.size(); ++k) texts.emplace_back(column[k]);
  return texts;
}

TEST(CellProps, ReadsRowsAfterTheHeading) {
  TestDir dir;
  writeFile(kWellFile,
            "name;anything\n"
            "w_c12l3_,1,2,3,irrigation,-350.5\n"
            " spaced name , 4 ,0x5,+6, irrigation,1e2,ignored,\n"
            "\xC3\xA9t\xC3\xA9,0,0,0,,  7  \r\n"
            "w_c12l3_,-1,-2,-3,Irrigation ,Infinity");
  const CellProps t = readCellProps(kWellFile);
  EXPECT_EQ(textsOf(t.names), (std::vector<std::string>{"w_c12l3_", " spaced name ", "\xC3\xA9t\xC3\xA9", "w_c12l3_"}));
  EXPECT_EQ(t.first, (std::vector<std::int64_t>{1, 4, 0, -1}));
  EXPECT_EQ(t.second, (std::vector<std::int64_t>{2, 5, 0, -2}));
  EXPECT_EQ(t.third, (std::vector<std::int64_t>{3, 6, 0, -3}));
  EXPECT_EQ(textsOf(t.uses), (std::vector<std::string>{"irrigation", " irrigation", "", "Irrigation "}));
  EXPECT_EQ(t.pumping, (std::vector<double>{-350.5, 100.0, 7.0, INFINITY}));

  writeFile(kWellFile, "");
  EXPECT_TRUE(readCellProps(kWellFile).names.empty());
  writeFile(kWellFile, "only a heading, with, commas\n");
  const CellProps empty = readCellProps(kWellFile);
  EXPECT_TRUE(empty.names.empty() && empty.uses.empty() && empty.pumping.empty() && empty.third.empty());
}

// Rows of the common shape, read in one pass, and rows just off it, read
// field by field: the same texts and values as the field readers give (the
// pumping value as strtod reads it, its sign included).
TEST(CellProps, RowsOfTheCommonShapeReadAsByTheirFields) {
  TestDir dir;
  struct Case {
    std::string row;
    std::string name, use;
    std::int64_t first, second, third;
    std::string pumping;  // as strtod is to read it
  };
  const Case cases[] = {
      {"w_c1l1_,007,0,123456789012345678,irrigation,+3.5", "w_c1l1_", "irrigation", 7, 0, 123456789012345678, "3.5"},
      {"w,1,2,3,use,-.25,extra,fields", "w", "use", 1, 2, 3, "-.25"},
      {"w,1,2,3,use,5.", "w", "use", 1, 2, 3, "5."},
      {"w,1,2,3,use,1E-3", "w", "use", 1, 2, 3, "1E-3"},
      {"w,1,2,3,use,-6.747478E+01,", "w", "use", 1, 2, 3, "-6.747478E+01"},
      {"w,1,2,3,use,-0", "w", "use", 1, 2, 3, "-0"},
      {",1,2,3,,1", "", "", 1, 2, 3, "1"},
      {"w,1,2,3,use,123456789012345678901234567890", "w", "use", 1, 2, 3, "123456789012345678901234567890"},
      // Off the shape: a 19th digit, a sign, white space, a hexadecimal
      // integer, a word for a pumping value.
      {"w,1234567890123456789,2,3,use,1", "w", "use", 1234567890123456789, 2, 3, "1"},
      {"w,-1,+2,3,use,1", "w", "use", -1, 2, 3, "1"},
      {" w , 1,2 ,3,u se, 2.5 ", " w ", "u se", 1, 2, 3, "2.5"},
      {"w,0x1F,2,3,use,1", "w", "use", 31, 2, 3, "1"},
      {"w,1,2,3,use,-Infinity", "w", "use", 1, 2, 3, "-inf"},
      // Texts past ASCII, read by the field readers.
      {"w\xC3\xA9,1,2,3,us\xC3\xA9,4", "w\xC3\xA9", "us\xC3\xA9", 1, 2, 3, "4"},
  };
  // Lines ending with LF and with CR LF, mixed.
  std::string content = "name,row,col,depth,use,pumping\n";
  for (std::size_t k = 0; k < std::size(cases); ++k) content += cases[k].row + (k % 2 ? "\r\n" : "\n");
  writeFile(kWellFile, content);
  const CellProps t = readCellProps(kWellFile);
  ASSERT_EQ(t.names.size(), std::size(cases));
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    EXPECT_EQ(t.names[k], c.name) << c.row;
    EXPECT_EQ(t.uses[k], c.use) << c.row;
    EXPECT_EQ(t.first[k], c.first) << c.row;
    EXPECT_EQ(t.second[k], c.second) << c.row;
    EXPECT_EQ(t.third[k], c.third) << c.row;
    const double expected = std::strtod(c.pumping.c_str(), nullptr);
    EXPECT_EQ(t.pumping[k], expected) << c.row;
    EXPECT_EQ(std::signbit(t.pumping[k]), std::signbit(expected)) << c.row;
  }
  // A pumping value with an exponent not in full is no number; a lone CR
  // ends a line, even one that would be of the shape without it.
  writeFile(kWellFile, "h\nw,1,2,3,use,1.5e\n");
  EXPECT_EQ(failureOf([] { readCellProps(kWellFile); }),
            kWellFile + ":2: field 6 (pumping value): Invalid double: \"1.5e\"");
  // A CR at a line's start, at the start of its second eight bytes and in
  // its last bytes.
  const std::pair<std::string, std::string> splitLines[] = {
      {"w,1,2,3,use,1\nw\rx,1,2,3,use,1\n", ":3: line has 1 fields; field 2 (first integer) is missing"},
      {"w,1,2,3,use,1\n\rx,1,2,3,use,1\n",
       ":3: line has 1 fields; field 2 (first integer) is missing: the line is blank; a table has no blank lines"},
      {"wellname\rx,1,2,3,use,1\n", ":2: line has 1 fields; field 2 (first integer) is missing"},
      {"w,1,2,3,u\rse,1\n", ":2: line has 5 fields; field 6 (pumping value) is missing"},
  };
  for (const auto& [lines, failure] : splitLines) {
    writeFile(kWellFile, "h\n" + lines);
    EXPECT_EQ(failureOf([] { readCellProps(kWellFile); }), kWellFile + failure) << lines;
  }
  // A byte that is no UTF-8 in a line's last bytes, past the first chunk
  // read, whose rows are taken before the chunk is decoded.
  std::string many = "h\n";
  while (many.size() < 300 * 1024) many += "w,1,2,3,use,1\n";
  const std::size_t line = static_cast<std::size_t>(std::count(many.begin(), many.end(), '\n')) + 1;
  writeFile(kWellFile, many + "w,1,2,3,u\xFF" "e,1\n");
  EXPECT_EQ(failureOf([] { readCellProps(kWellFile); }),
            kWellFile + ":" + std::to_string(line) +
                ": Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset " +
                std::to_string(many.size() + 9));
}

// A well table large enough to be read in pieces, each piece's texts kept
// apart until they are joined: a check's reading gives every row in its
// place, the rows of failing lines (a bad field after the name, a missing
// field, a line longer than any row) holding what converted and empty texts
// and zeros after it, as on one thread.
TEST(CellProps, ALargeTableReadInPiecesKeepsEveryRowInItsPlace) {
  TestDir dir;
  std::string content = "name,row,col,depth,use,pumping\n";
  const std::vector<std::string> uses = {"irrigation", "", "domestic", "\xC3\xA9t\xC3\xA9", " use with spaces "};
  const std::size_t rows = 30000;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string name = i % 101 == 0 ? "" : "w" + std::string(i % 13, 'x') + "_c" + std::to_string(i) + "l1_";
    if (i == 7 || i == 15001) {
      content += name + ",1,one,3,domestic,-1\n";  // the name converts, not the second integer
    } else if (i == 12000) {
      content += name + ",1,2,3,domestic\n";  // no pumping value
    } else if (i == 21000) {
      content += std::string((std::size_t{1} << 20) + 5, 'L') + "\n";
    } else {
      content += name + "," + std::to_string(i) + ",2,3," + uses[i % uses.size()] + "," + std::to_string(i) + ".5\n";
    }
  }
  writeFile(kWellFile, content);
  if (coreCount() > 1) {
    ASSERT_GT(tablePieces(openInput(kWellFile)), 1u);
  }
  const auto read = [](std::size_t threads, IntegerColumns integers) {
    limitThreads(threads);
    Findings findings = listAll(100);
    LineReport report = reportInto(findings, 0);
    CellProps table = readCellProps(kWellFile, &report, integers);
    limitThreads(SIZE_MAX);
    std::sort(report.failedLines.begin(), report.failedLines.end());
    return std::pair{std::move(table), report.failedLines};
  };
  const auto [whole, wholeFailed] = read(1, IntegerColumns::kept);
  const auto [pieced, piecedFailed] = read(8, IntegerColumns::kept);
  EXPECT_EQ(wholeFailed, (std::vector<std::size_t>{9, 12002, 15003, 21002}));
  EXPECT_EQ(piecedFailed, wholeFailed);
  // Without the integer columns, which are judged all the same.
  for (const std::size_t threads : {1, 8}) {
    const auto [judged, judgedFailed] = read(threads, IntegerColumns::judgedOnly);
    EXPECT_EQ(judgedFailed, wholeFailed) << threads;
    EXPECT_TRUE(judged.first.empty() && judged.second.empty() && judged.third.empty()) << threads;
    ASSERT_EQ(judged.names.size(), rows) << threads;
    ASSERT_EQ(judged.pumping.size(), rows) << threads;
    for (std::size_t i = 0; i < rows; ++i) {
      ASSERT_EQ(judged.names[i], whole.names[i]) << threads << " " << i;
      ASSERT_EQ(judged.uses[i], whole.uses[i]) << threads << " " << i;
      ASSERT_EQ(judged.pumping[i], whole.pumping[i]) << threads << " " << i;
    }
  }
  for (const CellProps* t : {&whole, &pieced}) {
    ASSERT_EQ(t->names.size(), rows);
    ASSERT_EQ(t->uses.size(), rows);
    ASSERT_EQ(t->first.size(), rows);
    ASSERT_EQ(t->second.size(), rows);
    ASSERT_EQ(t->third.size(), rows);
    ASSERT_EQ(t->pumping.size(), rows);
    EXPECT_EQ(t->names[7], "wxxxxxxx_c7l1_");
    EXPECT_EQ(t->first[7], 1);
    EXPECT_EQ(t->second[7], 0);
    EXPECT_EQ(t->uses[7], "");
    EXPECT_EQ(t->uses[12000], "domestic");
    EXPECT_EQ(t->pumping[12000], 0.0);
    EXPECT_EQ(t->names[21000], "");
    EXPECT_EQ(t->third[21000], 0);
    EXPECT_EQ(t->names[29998], "wxxxxxxx_c29998l1_");
    EXPECT_EQ(t->uses[29998], uses[29998 % uses.size()]);
    EXPECT_EQ(t->pumping[29999], 29999.5);
  }
  for (std::size_t i = 0; i < rows; ++i) {
    ASSERT_EQ(pieced.names[i], whole.names[i]) << i;
    ASSERT_EQ(pieced.uses[i], whole.uses[i]) << i;
    ASSERT_EQ(pieced.first[i], whole.first[i]) << i;
    ASSERT_EQ(pieced.second[i], whole.second[i]) << i;
    ASSERT_EQ(pieced.third[i], whole.third[i]) << i;
    ASSERT_EQ(pieced.pumping[i], whole.pumping[i]) << i;
  }
}

TEST(CellProps, FirstOffendingFieldInReadingOrder) {
  TestDir dir;
  const std::string f = kWellFile;
  struct Case {
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {"h\nw_c1l1_,1,2,3,irrigation,12,5x\n", "no failure"},
      {"h\nw_c1l1_,1,2,3,irrigation,\"12\"\n", f + ":2: field 6 (pumping value): Invalid double: \"\"12\"\""},
      {"h\nw_c1l1_,1,2,3,irrigation,\n", f + ":2: field 6 (pumping value): Invalid double: \"\""},
      {"h\nw_c1l1_,1,2,3,irrigation\n", f + ":2: line has 5 fields; field 6 (pumping value) is missing"},
      {"h\nw,1,2,3\n", f + ":2: line has 4 fields; field 5 (well use) is missing"},
      {"h\nw_c1l1_,1,2,3,irrigation,1\n\nw,x\n", f + ":3: line has 1 fields; field 2 (first integer) is missing" + kBlank},
      {"h\nw_c1,l1_,1,2,3,irrigation,1\n", f + ":2: field 2 (first integer): Invalid radix-10 number: \"l1_\""},
      {"h\nw_c1,7,1,2,3,irrigation,1\n", f + ":2: field 6 (pumping value): Invalid double: \"irrigation\""},
      {"h\nw;1;2;3;irrigation;1\n", f + ":2: line has 1 fields; field 2 (first integer) is missing" + kSemicolons},
      // A semicolon in a text field is no hint where another field fails.
      {"h\nw;x,1,2,3,irrigation,y\n", f + ":2: field 6 (pumping value): Invalid double: \"y\""},
      {"h\nw,1,2.5,x,use,y\n", f + ":2: field 3 (second integer): Invalid radix-10 number: \"2.5\""},
      {"h\nw,1,2,,use,y\n", f + ":2: field 4 (third integer): Invalid number: \"\""},
  };
  for (const Case& c : cases) {
    writeFile(f, c.content);
    EXPECT_EQ(failureOf([] { readCellProps(kWellFile); }), c.message) << c.content;
    EXPECT_EQ(failureOf([] { readCellProps(kWellFile, nullptr, IntegerColumns::judgedOnly); }), c.message)
        << c.content;
  }
}

// A data line longer than any row needs fails at once, showing how it starts.
TEST(LayerProps, ALineLongerThanAnyRowShowsItsStart) {
  TestDir dir;
  writeFile(kLayerFile, "cell,factor,layer\n1,1.0,1\n12345" + std::string(kLongestTableLine, '9') + "\n");
  EXPECT_EQ(failureOf([] { readLayerProps(kLayerFile); }),
            kLayerFile + ":3: the line is longer than 1048576 bytes, more than any row of a table needs; it starts \"12345" +
                std::string(35, '9') + "\"");
  // A character across the fortieth byte is left out whole, never cut.
  writeFile(kLayerFile, "cell,factor,layer\n" + std::string(39, '1') + "\xC3\xA9" + std::string(kLongestTableLine, '9') + "\n");
  EXPECT_EQ(failureOf([] { readLayerProps(kLayerFile); }),
            kLayerFile + ":2: the line is longer than 1048576 bytes, more than any row of a table needs; it starts \"" +
                std::string(39, '1') + "\"");
  // In a table large enough to be read in pieces alike: what follows the
  // long line is not looked at, while a row before it that fails is the
  // failure.
  std::string rows = "cell,factor,layer\n";
  while (rows.size() < 3 * 1024 * 1024) rows += "1,1.0,1\n";
  const std::string rowLines = std::to_string(std::count(rows.begin(), rows.end(), '\n') + 1);
  writeFile(kLayerFile, rows + std::string(kLongestTableLine + 1, '7') + "\xFF\n");
  EXPECT_EQ(failureOf([] { readLayerProps(kLayerFile); }),
            kLayerFile + ":" + rowLines + ": the line is longer than 1048576 bytes, more than any row of a table "
                                          "needs; it starts \"" + std::string(40, '7') + "\"");
  writeFile(kLayerFile, "cell,factor,layer\n1,1.0,1\n1,x,1\n" + rows.substr(18) + std::string(kLongestTableLine + 1, '7') + "\xFF\n");
  EXPECT_EQ(failureOf([] { readLayerProps(kLayerFile); }),
            kLayerFile + ":3: field 2 (allocation factor): Invalid double: \"x\"");
  // Nor a heading: one that long fails; the rows after it are not read.
  writeFile(kLayerFile, std::string(kLongestTableLine + 1, 'c') + "\n1,x,1\n");
  EXPECT_EQ(failureOf([] { readLayerProps(kLayerFile); }),
            kLayerFile + ":1: the heading line is longer than 1048576 bytes, more than any heading needs; it starts \"" +
                std::string(40, 'c') + "\"");
}

// A piece of a table that fails stops the pieces after it, whose failures
// could not be the first: read one after another, as on one core, the
// pieces after the failing first one convert no row.
TEST(TablePieces, APieceThatFailsStopsThePiecesAfterIt) {
  TestDir dir;
  std::string text = "h\nx,1,1\n";
  while (text.size() < (std::size_t{4} << 20)) text += "1,2,3\n";
  writeFile("t.csv", text);
  limitThreads(1);
  const InputFile file = openInput("t.csv");
  std::vector<std::size_t> converted(4);
  const std::string failure = failureOf([&] {
    forEachFileDataLineInPieces(
        file, 4, nullptr, [](CsvLine&) {}, [](std::size_t, const std::vector<std::size_t>&) {},
        [&](CsvLine& line, std::size_t, std::size_t piece) {
          ++converted[piece];
          takeInteger(line, "cell number");
        });
  });
  EXPECT_EQ(failure, "t.csv:2: field 1 (cell number): Invalid radix-10 number: \"x\"");
  EXPECT_EQ(converted, (std::vector<std::size_t>{1, 0, 0, 0}));
  // Nor does a reader of many rows at once take any of theirs.
  std::vector<std::size_t> taken(4);
  const std::string takenFailure = failureOf([&] {
    forEachFileDataLineInPieces(
        file, 4, nullptr, [](CsvLine&) {}, [](std::size_t, const std::vector<std::size_t>&) {},
        [&](CsvLine& line, std::size_t, std::size_t) { takeInteger(line, "cell number"); },
        [&](std::string_view bytes, std::size_t mostLines, std::size_t, std::size_t piece) {
          LinesTaken rows;
          while (rows.lines < mostLines && bytes.substr(rows.bytes).starts_with("1,2,3\n")) {
            rows.bytes += 6;
            ++rows.lines;
          }
          taken[piece] += rows.lines;
          return rows;
        });
  });
  limitThreads(SIZE_MAX);
  EXPECT_EQ(takenFailure, failure);
  EXPECT_EQ(taken[1] + taken[2] + taken[3], 0u);
}

// The frame reads a small table as a stream and a large one in pieces, and
// says which: laid out once before any row, every row handed once with its
// own number and the place of that way, whether a line at a time or many
// at once.
TEST(TableLines, EachTableReadOneWayChosenOnce) {
  TestDir dir;
  for (const std::size_t rows : {5u, 300000u}) {
    std::string text = "heading\n";
    for (std::size_t r = 0; r < rows; ++r) text += std::to_string(r) + "\n";
    writeFile("t.csv", text);
    const InputFile file = openInput("t.csv");
    const bool inPieces = tablePieces(file) > 1;
    ASSERT_EQ(inPieces, rows > 5) << "a large table on one core";
    std::size_t layOuts = 0, laidOutRows = 0, pieces = 0;
    std::vector<unsigned char> seen(rows);  // 1 a line at a time, 2 taken many at once
    std::atomic<bool> wrongPlace{false}, beforeLayOut{false};
    const auto see = [&](std::size_t row, unsigned char how, auto place) {
      if (layOuts != 1) beforeLayOut = true;
      if (kStreamedRows<decltype(place)> == inPieces) wrongPlace = true;
      if (row < rows) seen[row] = static_cast<unsigned char>(seen[row] == 0 ? how : 9);
    };
    const TableReading reading = readTableLines(
        file, nullptr, [](CsvLine&) {},
        [&](const auto& layout) {
          ++layOuts;
          if constexpr (!kStreamedRows<std::decay_t<decltype(layout)>>) {
            laidOutRows = layout.rows;
            pieces = layout.firstRows.size();
          }
        },
        [&](CsvLine& line, std::size_t row, auto place) {
          if (takeInteger(line, "row") == static_cast<std::int64_t>(row)) see(row, 1, place);
        },
        [&](std::string_view bytes, std::size_t mostLines, std::size_t row, auto place) {
          // Every third row is left to be converted a line at a time.
          LinesTaken taken;
          while (taken.lines < mostLines && (row + taken.lines) % 3 != 0) {
            const std::string line = std::to_string(row + taken.lines) + "\n";
            if (bytes.substr(taken.bytes, line.size()) != line) break;
            see(row + taken.lines, 2, place);
            taken.bytes += line.size();
            ++taken.lines;
          }
          return taken;
        });
    EXPECT_EQ(reading, inPieces ? TableReading::inPieces : TableReading::streamed) << rows;
    EXPECT_EQ(layOuts, 1u) << rows;
    EXPECT_FALSE(wrongPlace) << rows;
    EXPECT_FALSE(beforeLayOut) << rows;
    if (inPieces) {
      EXPECT_EQ(laidOutRows, rows);
      EXPECT_EQ(pieces, tablePieces(file));
    }
    for (std::size_t r = 0; r < rows; ++r) {
      ASSERT_EQ(seen[r], r % 3 == 0 ? 1 : 2) << rows << " " << r;
    }
  }
}

// A check's reading of a table: every failing row reported with the failure
// the reader gives for a table in which only that row fails, the other rows
// kept with their line numbers.
TEST(CheckTables, EveryFailingRowReportedAndTheOthersKept) {
  TestDir dir;
  const std::vector<std::string> layerLines = {"cell,factor,layer", "1,1.0,1", "x,1.0,1", "2,0.5,2",
                                               "3,1.0", "4,1e4x,1", "5,0.25,3"};
  const std::vector<std::size_t> badLayerLines = {3, 5, 6};
  const std::vector<std::string> wellLines = {"name,row,col,depth,use,pumping", "w_c1l1_,1,1,1,irrigation,-1",
                                              "w_c2l1_,1,1,1,irrigation", "w_c2l2_,1,1,1,domestic,-2",
                                              "w_c3l1_,1,one,1,domestic,-3"};
  const std::vector<std::size_t> badWellLines = {3, 5};
  const auto text = [](const std::vector<std::string>& lines, std::size_t keepBadLine, const std::vector<std::size_t>& bad,
                       const std::string& good) {
    std::string content;
    for (std::size_t n = 1; n <= lines.size(); ++n) {
      const bool isBad = std::find(bad.begin(), bad.end(), n) != bad.end();
      content += (isBad && n != keepBadLine ? good : lines[n - 1]) + "\n";
    }
    return content;
  };
  std::vector<std::string> layerFailures, wellFailures;
  for (const std::size_t n : badLayerLines) {
    writeFile(kLayerFile, text(layerLines, n, badLayerLines, "9,1.0,1"));
    layerFailures.push_back(failureOf([] { readLayerProps(kLayerFile); }));
  }
  for (const std::size_t n : badWellLines) {
    writeFile(kWellFile, text(wellLines, n, badWellLines, "w_c9l1_,1,1,1,domestic,-9"));
    wellFailures.push_back(failureOf([] { readCellProps(kWellFile); }));
  }

  writeFile(kLayerFile, text(layerLines, 0, {}, ""));
  Findings findings = listAll(10);
  const auto reportedOf = [&](std::size_t input) {
    std::vector<std::string> messages;
    for (const Finding& f : findingsOf(findings, input).earliest) messages.push_back(f.message);
    return messages;
  };
  LineReport layerReport = reportInto(findings, 0);
  const LayerProps layers = readLayerProps(kLayerFile, &layerReport);
  EXPECT_EQ(reportedOf(0), layerFailures);
  std::sort(layerReport.failedLines.begin(), layerReport.failedLines.end());
  EXPECT_EQ(layerReport.failedLines, badLayerLines);
  // Row k still comes from line k + 2; the rows of failing lines are zeros.
  ASSERT_EQ(layers.rows.size(), 6u);
  EXPECT_EQ(layers.rows[2].cell, 2);
  EXPECT_EQ(layers.rows[2].factor, 0.5);
  EXPECT_EQ(layers.rows[5].layer, 3);
  EXPECT_EQ(layers.rows[1].cell, 0);
  EXPECT_FALSE(layerReport.headingReadsAsData);
  EXPECT_EQ(layerReport.heading, "cell,factor,layer");

  writeFile(kWellFile, text(wellLines, 0, {}, ""));
  LineReport wellReport = reportInto(findings, 1);
  const CellProps wells = readCellProps(kWellFile, &wellReport);
  EXPECT_EQ(reportedOf(1), wellFailures);
  std::sort(wellReport.failedLines.begin(), wellReport.failedLines.end());
  EXPECT_EQ(wellReport.failedLines, badWellLines);
  ASSERT_EQ(wells.names.size(), 4u);
  EXPECT_EQ(wells.names[0], "w_c1l1_");
  EXPECT_EQ(wells.names[2], "w_c2l2_");
  EXPECT_EQ(wells.uses[2], "domestic");
  EXPECT_EQ(wells.pumping[2], -2.0);
  // Without a list to tell them to, the first failure is thrown.
  LineReport stops;
  EXPECT_EQ(failureOf([&] { readLayerProps(kLayerFile, &stops); }), layerFailures[0]);
}

TEST(CheckTables, AHeadingThatReadsAsARow) {
  TestDir dir;
  struct Case {
    std::string layerHeading, wellHeading;
    bool readsAsRow;
  };
  const Case cases[] = {
      {"cell,factor,layer", "name,row,col,depth,use,pumping", false},
      {"12,0.5,3", "w_c12l3_,4,6,85,irrigation,-850.0", true},
      {" 12 , 1e-3 , +3 ,x", "w,1,2,3,use,1,extra", true},
      {"", "", false},
      {"12,0.5", "w,1,2,3,use", false},
  };
  for (const Case& c : cases) {
    writeFile(kLayerFile, c.layerHeading + "\n1,1.0,1\n");
    writeFile(kWellFile, c.wellHeading + "\nw,1,1,1,use,1\n");
    Findings findings = listAll(10);
    LineReport layerReport = reportInto(findings, 0), wellReport = reportInto(findings, 1);
    const LayerProps layers = readLayerProps(kLayerFile, &layerReport);
    EXPECT_EQ(layerReport.headingReadsAsData, c.readsAsRow) << c.layerHeading;
    EXPECT_EQ(layerReport.heading, c.layerHeading);
    EXPECT_EQ(layers.rows.size(), 1u);
    const CellProps wells = readCellProps(kWellFile, &wellReport);
    EXPECT_EQ(wellReport.headingReadsAsData, c.readsAsRow) << c.wellHeading;
    EXPECT_EQ(wells.names.size(), 1u);
    EXPECT_TRUE(findings.inputs.empty());
  }
  // A file that cannot be read at all is thrown, reading on or not.
  Findings findings = listAll(10);
  LineReport report = reportInto(findings, 0);
  EXPECT_NE(failureOf([&] { readLayerProps("input-quenrith-rep_well_irr-valley.csv", &report); }), "no failure");
}

// Where memory is not limited, a table longer than a reserve under a limit
// holds (2^22 rows, 2^20 wells) is read on one core into the one reserve its
// file's size asks for, never copied to grow.
TEST(CsvTable, ALongTableIsReadIntoTheReserveOfItsFile) {
  if (mostToReserveHere(sizeof(double), 1) == 1) {
    GTEST_SKIP() << "under a limit on memory, or where its size is not known, a reserve holds no more than a large table";
  }
  TestDir dir;
  limitThreads(1);
  const auto repeated = [](std::string_view heading, std::string_view line, std::size_t lines) {
    std::string text(heading);
    text.reserve(heading.size() + line.size() * lines);
    for (std::size_t k = 0; k < lines; ++k) text += line;
    return text;
  };
  constexpr std::size_t kRows = (std::size_t{1} << 22) + 1000;
  const std::string rows = repeated("cell,factor,layer\n", "1,1,1\n", kRows);
  writeFile(kLayerFile, rows);
  const LayerProps layer = readLayerProps(kLayerFile);
  EXPECT_EQ(layer.rows.size(), kRows);
  EXPECT_EQ(layer.rows.store.packed.capacity(), rows.size() / 6 + 1);
  constexpr std::size_t kWells = (std::size_t{1} << 20) + 1000;
  const std::string wells =
      repeated("name,row,column,layer,use,pumping\n", "w_c1l1_,1,1,1,irrigation,-1\n", kWells);
  writeFile(kWellFile, wells);
  const CellProps cells = readCellProps(kWellFile);
  EXPECT_EQ(cells.pumping.size(), kWells);
  EXPECT_EQ(cells.pumping.capacity(), wells.size() / 24 + 1);
  EXPECT_EQ(cells.names.ends.capacity(), wells.size() / 24 + 1);
  limitThreads(SIZE_MAX);
}

}  // namespace
