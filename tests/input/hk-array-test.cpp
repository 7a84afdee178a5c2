#include "input/hk-array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "input/inputs.h"
#include "platform/error.h"
#include "platform/findings.h"
#include "platform/memory.h"
#include "platform/parallel.h"
#include "input/array-reading.h"
#include "test-dir.h"

namespace {

// The hints that follow the failure of a piece that is no number.
const std::string kOneSpace = ": numbers separated by one space; values are separated by two or three spaces";
const std::string kTab = ": a tab between numbers; values are separated by two or three spaces, not tabs";
const std::string kWideGap = ": four or more spaces between numbers; values are separated by two or three spaces";
const std::string kBlank = ": the line is blank; an array has no blank lines";
const std::string kCommas =
    ": commas between numbers; values are separated by two or three spaces, and the decimal mark is a point";
const std::string kSemicolons = ": semicolons between numbers; values are separated by two or three spaces";
const std::string kGrid = ": a header line of an ESRI ASCII grid; an array has one heading line, then nothing but values";

TEST(ReadHK, FileNames) {
  EXPECT_EQ(hkFileName("valley", 1), "mf6-valley-hk1.ref");
  EXPECT_EQ(hkFileName("valley", 10), "mf6-valley-hk10.ref");
  EXPECT_EQ(hkFileName("", 3), "mf6--hk3.ref");
}

TEST(ReadHK, SeparatorsAndLines) {
  TestDir dir;
  struct Case {
    std::string data;  // after the heading line
    Values values;
  };
  const Case cases[] = {
      {"", {}},
      {"1.0  2.0", {1.0, 2.0}},
      {"1.0   2.0", {1.0, 2.0}},
      {"  1.5E-04  -2e3\n", {1.5e-4, -2000.0}},
      {"\t 1  2 \t\r\n3\r\n", {1.0, 2.0, 3.0}},
      {"   1.000000E+01   2.000000E+00\n  3.0\n", {10.0, 2.0, 3.0}},
      {"1  2  3\n4\n5  6\n", {1, 2, 3, 4, 5, 6}},
      {"1 \t  2", {1.0, 2.0}},  // white space beside a separator stays in the piece and is ignored
      {"1\xC2\xA0  2", {1.0, 2.0}},
      {"1\r2\r", {1.0, 2.0}},
      // Shapes that the one-pass reading of a plain line hands to the general one part-way.
      {"+1.5  -.5  5.  -0.0", {1.5, -0.5, 5.0, -0.0}},
      {"1.0  2.0 \n3.0  4.0  \n5.0  6.0\v", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}},
      {"1.0   -2.0   +3\n", {1.0, -2.0, 3.0}},
      {"1.0  Infinity  -Infinity  1e400  -1e-400", {1.0, INFINITY, -INFINITY, INFINITY, -0.0}},
      // Number shapes that a value judged without converting must end where the conversion does.
      {"1.e5  .5e-1  00.5  5.  7E+02  1e0", {1e5, 0.05, 0.5, 5.0, 700.0, 1.0}},
      {"12345678901234567890123  0.000000000000000000001", {1.2345678901234568e22, 1e-21}},
  };
  for (const Case& c : cases) {
    writeFile("mf6-valley-hk1.ref", "heading: anything at all, 1 2 x\n" + c.data);
    EXPECT_EQ(readWholeHK(hkFileName("valley", 1)), c.values) << c.data;
    EXPECT_EQ(readFailure(1), "no failure") << c.data;
    expectSameKept(1, c.values);
  }
  writeFile("mf6-valley-hk10.ref", "layer ten\n4.0\n");
  writeFile("mf6-valley-hk010.ref", "leading zero\n5.0\n");
  EXPECT_EQ(readWholeHK(hkFileName("valley", 10)), Values{4.0});
}

// Files of one or two bytes: where the heading line ends, and whether a
// value follows it.
TEST(ReadHK, FilesOfOneOrTwoBytes) {
  TestDir dir;
  const std::string f = hkFileName("valley", 1);
  struct Case {
    std::string content;
    Values values;
  };
  const Case cases[] = {
      {"h", {}},  {"\n", {}}, {"\r", {}},     {"1\n", {}}, {"\r\n", {}},
      {"\n1", {1.0}}, {"\r7", {7.0}}, {"1\r", {}},
  };
  for (const Case& c : cases) {
    writeFile(f, c.content);
    EXPECT_EQ(readWholeHK(f), c.values) << quoted(c.content);
    EXPECT_EQ(readFailure(1), "no failure") << quoted(c.content);
  }
  writeFile(f, "\n\n");
  EXPECT_EQ(readFailure(1), f + ":2: value 1: Invalid double: \"\": the line is blank; an array has no blank lines");
  writeFile(f, "\n-");
  EXPECT_EQ(readFailure(1), f + ":2: value 1: Invalid double: \"-\"");
}

TEST(ReadHK, Failures) {
  TestDir dir;
  const std::string f = "mf6-valley-hk2.ref";
  struct Case {
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {"", f + ": Index out of range: the file is empty, so it has no heading line to drop"},
      {"h\n1.0  2.0  3.0  1.0 2.0\n", f + ":2: value 4: Invalid double: \"1.0 2.0\"" + kOneSpace},
      {"h\n1\n2\n1.0  2.0  3.0  1.0 2.0\n", f + ":4: value 4: Invalid double: \"1.0 2.0\"" + kOneSpace},
      {"h\n1.0\t2.0\n", f + ":2: value 1: Invalid double: \"1.0\\t2.0\"" + kTab},
      {"h\n1.0 \t 2.0\n", f + ":2: value 1: Invalid double: \"1.0 \\t 2.0\"" + kTab},
      {"h\n1.0    2.0\n", f + ":2: value 2: Invalid double: \"\"" + kWideGap},
      {"h\n1.0     2.0\n", f + ":2: value 2: Invalid double: \"\"" + kWideGap},
      {"h\n1.0\n\n2.0\n", f + ":3: value 1: Invalid double: \"\"" + kBlank},
      {"h\n1.0\n   \n", f + ":3: value 1: Invalid double: \"\"" + kBlank},
      {"h\n1.0  abc\n", f + ":2: value 2: Invalid double: \"abc\""},
      {"h\n1.0  inf\n", f + ":2: value 2: Invalid double: \"inf\""},
      {"h\n1.0D+00\n", f + ":2: value 1: Invalid double: \"1.0D+00\""},
      {"h\n1e  2\n", f + ":2: value 1: Invalid double: \"1e\""},
      {"h\n1.0  -  2\n", f + ":2: value 2: Invalid double: \"-\""},
      {"h\n1.0  .\n", f + ":2: value 2: Invalid double: \".\""},
      {"h\n1.0  2.0x  3\n", f + ":2: value 2: Invalid double: \"2.0x\""},
      {"h\n1.0  2.0\n3.0  +-1\n", f + ":3: value 2: Invalid double: \"+-1\""},
      {"h\n1.0  1e+  2\n", f + ":2: value 2: Invalid double: \"1e+\""},
      {"h\n1.0  1e5.3\n", f + ":2: value 2: Invalid double: \"1e5.3\""},
      {"h\n1.0  2  1..2\n", f + ":2: value 3: Invalid double: \"1..2\""},
      {"h\n1.0  .e5\n", f + ":2: value 2: Invalid double: \".e5\""},
      {"h\n1  2  3  4  5  6  7  8\n9  10  1,5\n", f + ":3: value 3: Invalid double: \"1,5\"" + kCommas},
      // The whole file is decoded before any number is read.
      {"h\n1.0  bad\n2.0\n\xC3\n", f + ":4: Failed to decode data using encoding 'utf-8': invalid byte 0xC3 at byte offset 15"},
      // Nor a value: a run that long without a space fails at once, past the
      // values before it, and is read no further than a few mebibytes past
      // the limit; one of the values before it that is no number is the
      // failure.
      {"h\n1.0  2.0\n3.0  4.0 \t" + std::string(std::size_t{8} << 20, '7') + "\xC3  5.0\n",
       f + ":3: value 2: Invalid double: \"4.0 \\t" + std::string(75, '7') +
           "\"... (more than 1048576 bytes without a space, more than any number needs)"},
      {"h\n1.0  x  " + std::string(std::size_t{4} << 20, '7') + "\n", f + ":2: value 2: Invalid double: \"x\""},
      {"h\n" + std::string(std::size_t{3} << 20, '7') + "\n",
       f + ":2: value 1: Invalid double: \"" + std::string(80, '7') +
           "\"... (more than 1048576 bytes without a space, more than any number needs)"},
      // A run just short of the limit, and the next line's run counted from
      // its own start (leading zeros are plain zeros).
      {"h\n" + std::string((1 << 20) - 100, '0') + "1\n" + std::string(900000, '0') + "1  2.0\n", "no failure"},
      // A run read over several looks is counted once.
      {"h\n" + std::string(1048000, '0') + "1  " + std::string(100000, '0') + "2\n", "no failure"},
      {"h\n1.0  " + std::string((1 << 20) + 5, '\t') + "2.0  x\n", f + ":2: value 3: Invalid double: \"x\""},
      // No heading needs a mebibyte: one that long fails at once, and no byte past
      // the point where it is too long is looked at.
      {"heading " + std::string(1 << 20, 'h') + "\xC3\n1.0\n",
       f + ":1: the heading line is longer than 1048576 bytes, more than any heading needs; it starts \"heading " +
           std::string(32, 'h') + "\""},
  };
  for (const Case& c : cases) {
    writeFile(f, c.content);
    EXPECT_EQ(readFailure(2), c.message) << c.content;
  }
  EXPECT_EQ(readFailure(3), "Cannot open file: mf6-valley-hk3.ref: No such file or directory");
  // A call that fails leaves the positions it was given, to be tried again.
  std::vector<std::uint64_t> keep = {1, 4};
  EXPECT_NE(failureOf([&] { readHK(hkFileName("valley", 3), std::move(keep)); }), "no failure");
  EXPECT_EQ(keep, (std::vector<std::uint64_t>{1, 4}));
}

// Lines as other programs write arrays: the failure names the piece and says
// what separates its numbers; a piece that is simply no number gets no hint.
TEST(ReadHK, HintsForArraysWrittenByOtherPrograms) {
  TestDir dir;
  const std::string f = "mf6-valley-hk1.ref";
  const std::string at = f + ":2: value ";
  // 300 numbers of numpy's "%.18e" joined by one space, as numpy.savetxt writes them by default.
  std::string numpy = "1.000000000000000000e+00";
  for (int i = 1; i < 300; ++i) numpy += " 2.500000000000000056e-01";
  struct Case {
    std::string data;  // after the heading line
    std::string message;
  };
  const Case cases[] = {
      {"250. 250.  250.\n", at + "1: Invalid double: \"250. 250.\"" + kOneSpace},
      {"1.000000000000000000e+00 -2.500000000000000000e+01\n",
       at + "1: Invalid double: \"1.000000000000000000e+00 -2.500000000000000000e+01\"" + kOneSpace},
      {numpy + "\n", at + "1: Invalid double: \"" + numpy.substr(0, 80) + "\"... (7499 characters)" + kOneSpace},
      // Fortran (5E12.4): a negative number fills its field up to the one space before it.
      {"  1.0000E+01 -2.5000E+00  3.0000E+00\n", at + "1: Invalid double: \"1.0000E+01 -2.5000E+00\"" + kOneSpace},
      {"1.5\t2.5\t3.5\n", at + "1: Invalid double: \"1.5\\t2.5\\t3.5\"" + kTab},
      {"1.5  2.5\t3.5\r\n", at + "2: Invalid double: \"2.5\\t3.5\"" + kTab},
      {"1.5  \t  2.5\n", at + "2: Invalid double: \"\\t\"" + kTab},
      // Right-aligned wide fields, (3F10.2) and (2E15.6).
      {"     10.00    200.50      3.25\n", at + "2: Invalid double: \"\"" + kWideGap},
      {"   1.000000E+01   2.000000E+00   3.000000E+00\n", "no failure"},
      {"   1.000000E+01   2.000000E+00\n   3.000000E+00       4.0\n", f + ":3: value 2: Invalid double: \"\"" + kWideGap},
      {"1.0  2.0\n3.0  4.0\n\n", f + ":4: value 1: Invalid double: \"\"" + kBlank},
      {"1.0  2.0\r\n\r\n", f + ":3: value 1: Invalid double: \"\"" + kBlank},
      {" \t  \xE3\x80\x80\n1.0\n", at + "1: Invalid double: \"\"" + kBlank},
      // Commas or semicolons between numbers, or a decimal comma.
      {"1.0,2.0,3.0\n", at + "1: Invalid double: \"1.0,2.0,3.0\"" + kCommas},
      {"1.0, 2.0, 3.0\n", at + "1: Invalid double: \"1.0, 2.0, 3.0\"" + kCommas},
      {"1.0,  2.0\n", at + "1: Invalid double: \"1.0,\"" + kCommas},
      {"1,5  2,5\n", at + "1: Invalid double: \"1,5\"" + kCommas},
      {"1.0;2.0;3.0\n", at + "1: Invalid double: \"1.0;2.0;3.0\"" + kSemicolons},
      {"1.0,2.0;x\n", at + "1: Invalid double: \"1.0,2.0;x\""},
      {",\n", at + "1: Invalid double: \",\""},
      {"1.0,,2.0\n", at + "1: Invalid double: \"1.0,,2.0\"" + kCommas},
      {"1.0,,x\n", at + "1: Invalid double: \"1.0,,x\""},
      // The header lines of an ESRI ASCII grid, after the first, which is taken as the heading.
      {"nrows 3\nxllcorner 0.0\n", at + "1: Invalid double: \"nrows 3\"" + kGrid},
      {"NODATA_value  -9999\n", at + "1: Invalid double: \"NODATA_value\"" + kGrid},
      // No hint: something in the piece is no number.
      {"1.0 abc  2.0\n", at + "1: Invalid double: \"1.0 abc\""},
      {"1.0\tn/a\n", at + "1: Invalid double: \"1.0\\tn/a\""},
      {"1.0  2.0x 3.0\n", at + "2: Invalid double: \"2.0x 3.0\""},
      {"1.0D+00 2.0D+00\n", at + "1: Invalid double: \"1.0D+00 2.0D+00\""},
      {"1.0  \x01\n", at + "2: Invalid double: \"\\x01\""},
  };
  for (const Case& c : cases) {
    writeFile(f, "heading\n" + c.data);
    EXPECT_EQ(readFailure(1), c.message) << c.data;
  }
}

// Of an array read whole, every value in reading order. (Many layers read at
// once, and which failure of theirs wins, are the run's: tests/run/run-test.cpp.)
TEST(ReadWholeHK, EveryValueInReadingOrder) {
  TestDir dir;
  writeFile(hkFileName("valley", 2), "layer\n2  0.5\n");
  EXPECT_EQ(readWholeHK(hkFileName("valley", 2)), (Values{2.0, 0.5}));
}

// A check's reading of an array: every failing line reported with the
// failure readWholeHK gives for an array in which only that line fails, the
// values of the other lines read as readWholeHK reads them; a failing line's
// values are left out.
TEST(CheckHK, EveryFailingLineReportedAndTheOthersRead) {
  TestDir dir;
  const std::string f = hkFileName("valley", 1);
  const std::vector<std::string> lines = {"heading", "  1.0  2.0", "  3.0  x  4.0", "5.0 6.0", "  7.0", "",
                                          "  8.0  9.0  1e999x"};
  const std::vector<std::size_t> bad = {3, 4, 6, 7};
  const auto text = [&](std::size_t keepBad) {
    std::string content;
    for (std::size_t n = 1; n <= lines.size(); ++n) {
      const bool isBad = std::find(bad.begin(), bad.end(), n) != bad.end();
      content += (isBad && n != keepBad ? std::string("  0.5") : lines[n - 1]) + "\n";
    }
    return content;
  };
  std::vector<std::string> expected;
  for (const std::size_t n : bad) {
    writeFile(f, text(n));
    expected.push_back(failureOf([&] { readWholeHK(f); }));
  }
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  writeFile(f, all);
  // Every position kept, and some: the values kept are those of the lines
  // that read, at the positions asked for.
  struct Case {
    std::vector<std::uint64_t> keep;
    std::vector<std::uint64_t> positions;
    Values values;
  };
  const Case cases[] = {{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 1, 2}, {1.0, 2.0, 7.0}}, {{0, 2, 40}, {0, 2}, {1.0, 7.0}}};
  for (const Case& c : cases) {
    Findings findings = listAll(10);
    LineReport report = reportInto(findings, 0);
    const HkArray array = readHK(f, std::vector<std::uint64_t>(c.keep), &report);
    std::vector<std::string> reported;
    for (const Finding& found : findingsOf(findings, 0).earliest) reported.push_back(found.message);
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(report.failedLines, bad);
    EXPECT_EQ(array.valueCount, 3u);
    EXPECT_EQ(array.positions, c.positions);
    EXPECT_EQ(array.values, c.values);
    EXPECT_FALSE(report.headingReadsAsData);
  }

  // The failures of the file itself are thrown as readWholeHK throws them.
  for (const char* content : {"", "heading\n  1.0  \xFF\n"}) {
    writeFile(f, content);
    Findings findings = listAll(10);
    LineReport report = reportInto(findings, 0);
    EXPECT_EQ(failureOf([&] { readHK(f, {0}, &report); }), failureOf([&] { readWholeHK(f); }));
    EXPECT_TRUE(findings.inputs.empty());
  }

  // A heading too long to hold is the failure of line 1, a value too long
  // for any number that of its line; the lines after them keep their
  // numbers and their values.
  writeFile(f, std::string(std::size_t{1} << 21, 'h') + "\n  1.0  2.0\n  x\n  3.0\n  4.0  " +
                   std::string(std::size_t{1} << 22, '7') + "\n  5.0\n  y\n");
  Findings findings = listAll(10);
  LineReport report = reportInto(findings, 0);
  const HkArray array = readHK(f, {0, 1, 2, 3}, &report);
  std::vector<std::string> reported;
  for (const Finding& found : findingsOf(findings, 0).earliest) reported.push_back(found.message);
  EXPECT_EQ(reported, (std::vector<std::string>{
                          f + ":1: the heading line is longer than 1048576 bytes, more than any heading needs; it "
                              "starts \"" + std::string(40, 'h') + "\"",
                          f + ":3: value 1: Invalid double: \"x\"",
                          f + ":5: value 2: Invalid double: \"" + std::string(80, '7') +
                              "\"... (more than 1048576 bytes without a space, more than any number needs)",
                          f + ":7: value 1: Invalid double: \"y\""}));
  EXPECT_EQ(array.values, (Values{1.0, 2.0, 3.0, 5.0}));
}

TEST(CheckHK, AHeadingThatReadsAsValues) {
  TestDir dir;
  // Numbers under any white space: the first line of an array written
  // without a heading, whatever its layout.
  struct Case {
    std::string heading;
    std::size_t values;  // 0: it does not read as numbers
  };
  const Case cases[] = {
      {"INTERNAL 1.0 (FREE) -1 hk layer 1", 0}, {"  1.0  2.0", 2}, {"3.5", 1},
      {"   6.700000E+00   5.830000E+00", 2}, {"", 0}, {"1.0 2.0", 2}, {"1.0\t2.0\t3", 3},
      {"1.000000000000000000e+00 2.5e-01", 2}, {"1.0      2.0", 2}, {"1.0,2.0", 0}, {"ncols 10", 0},
      {" \t ", 0},
  };
  for (const Case& c : cases) {
    writeFile(hkFileName("valley", 1), c.heading + "\n  1.0\n");
    Findings findings = listAll(10);
    LineReport report = reportInto(findings, 0);
    const HkArray array = readHK(hkFileName("valley", 1), {0}, &report);
    EXPECT_EQ(report.headingReadsAsData, c.values > 0) << c.heading;
    EXPECT_EQ(report.headingValues, c.values) << c.heading;
    EXPECT_EQ(report.heading, c.heading);
    EXPECT_EQ(array.values, std::vector<double>{1.0});
    EXPECT_TRUE(findings.inputs.empty());
  }
}

// Where memory is not limited, an array longer than a reserve under a limit
// holds (2^24 values) is read on one core into the one reserve its file's
// size asks for, never copied to grow.
TEST(ReadHK, ALongArrayIsReadIntoTheReserveOfItsFile) {
  if (mostToReserveHere(sizeof(double), 1) == 1) {
    GTEST_SKIP() << "under a limit on memory, or where its size is not known, a reserve holds no more than a large array";
  }
  TestDir dir;
  limitThreads(1);
  constexpr std::size_t kValues = (std::size_t{1} << 24) + 1000;
  std::string text = "h\n";
  text.reserve(text.size() + 2 * kValues);
  for (std::size_t k = 0; k < kValues; ++k) text += "1\n";
  const std::string f = hkFileName("valley", 1);
  writeFile(f, text);
  const std::vector<double> values = readWholeHK(f);
  EXPECT_EQ(values.size(), kValues);
  EXPECT_EQ(values.capacity(), text.size() / 2 + 1);
  limitThreads(SIZE_MAX);
}

}  // namespace
