#include "input/line-shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "input/array-reading.h"
#include "input/hk-array.h"
#include "input/line-shape-paths.h"
#include "platform/error.h"
#include "test-dir.h"

namespace {

char referenceClass(char c) {
  if (c >= '0' && c <= '9') return '0';
  return c == '-' ? '+' : c;
}

std::string referenceClasses(const std::string& line) {
  std::string classes = line;
  for (char& c : classes) c = referenceClass(c);
  return classes;
}

// Every byte value has its class, at every place of a line long enough for
// each width.
TEST(LineShape, ClassesOfEveryByte) {
  std::string line;
  for (int b = 0; b < 256; ++b) line += static_cast<char>(b);
  for (std::size_t shift = 0; shift < 40; ++shift) {
    const std::string shifted = std::string(shift, '7') + line;
    EXPECT_EQ(classesOf(shifted), referenceClasses(shifted)) << shift;
  }
}

// Each way of comparing the processor runs gives the byte-at-a-time
// answer: lines of every length up to past two blocks of the widest, from
// the bytes arrays hold and bytes near them ('/' and ':' beside the digits,
// ',' and '.' beside '-', bytes of 0x80 and more), against their own classes
// and against those classes with one byte changed at every place in turn.
TEST(LineShape, EveryPathComparesAsTheReference) {
  const std::string alphabet = std::string("0123456789-+ .eE\t\r/:,*NaIfinity") + "\x80\xB0\xBD\xFF";
  std::mt19937 random(19);
  std::vector<ClassesPath> paths;
  for (ClassesPath path : {ClassesPath::words, ClassesPath::sse2, ClassesPath::avx2}) {
    if (classesPathRuns(path)) paths.push_back(path);
  }
  ASSERT_FALSE(paths.empty());
  std::size_t compared = 0;
  for (std::size_t length = 0; length <= 80; ++length) {
    for (int trial = 0; trial < 6; ++trial) {
      std::string line;
      for (std::size_t i = 0; i < length; ++i) line += alphabet[random() % alphabet.size()];
      const std::string classes = referenceClasses(line);
      ASSERT_TRUE(sameClassesBy(ClassesPath::bytes, line, classes));
      for (std::size_t at = 0; at <= length; ++at) {
        std::string other = classes;
        if (at < length) other[at] = referenceClass(alphabet[random() % alphabet.size()]);
        // Both between bytes of other classes, so that a path that looked
        // before the start or past the end would answer otherwise.
        const std::string paddedLine = std::string(40, 'a') + line + std::string(40, 'x');
        const std::string paddedOther = std::string(40, 'b') + other + std::string(40, 'y');
        const std::string_view lineView(paddedLine.data() + 40, length), otherView(paddedOther.data() + 40, length);
        const bool expected = sameClassesBy(ClassesPath::bytes, lineView, otherView);
        EXPECT_EQ(sameClasses(lineView, otherView), expected) << line << " at " << at;
        for (ClassesPath path : paths) {
          EXPECT_EQ(sameClassesBy(path, lineView, otherView), expected)
              << static_cast<int>(path) << ": " << line << " at " << at;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 10000u);
}

// The reading of lines by their shape, through the array reader that takes
// it: every value and verdict as the general reading gives them.

// A line of the same shape as the line before it (the same bytes but for its
// digits and signs) is read from its shape: each value, kept or only judged,
// and each verdict must be what the line gives after a line of another shape.
TEST(ReadHK, ALineOfTheShapeBeforeItReadsAsAlone) {
  struct Case {
    std::string before, line;
  };
  const std::vector<Case> cases = {
      {"  1.5  -2.0", "  3.5  +4.0"},
      {"  -1.5  2.0", "  +3.5  4.0"},
      {"  +1.5", "  -2.5"},
      {"+1.5  2.5", "R1.5  2.5"},         // ('R' ^ '-' is 0x7F)
      {"  1.5E+01  2.0E-01", "  9.9E-01  7.7E+02"},
      // Signs and exponents past the first sixteen bytes.
      {"  1.5E+01  -2.0E-01  3.25E+00  -4.0E+10", "  9.5E-01  +2.5E+01  7.75E-00  +4.5E-10"},
      {"  1.5E+01  -2.0E-01  3.25E+00  -4.0E+10", "  9.5E-01  +2.5E+01  7.75E-00  +4.5Ex10"},
      {"  1.0E+001", "  9.9E+999"},       // past the double range: the general reading converts it
      {"  1.0E+001  2.0E+001", "  3.0E+001  9.9E+999"},  // after a value already kept
      {"  1.5  2.5", "  1.5  2.:"},       // ':' is no digit, in the last bytes too
      {"  1.25  2.25  3.25  4.25  5.25", "  1.25  2.25  3.:5  4.25  5.25"},  // and at a word's first byte
      {"  123456.5  1.50", "  123456-5  1.50"},  // a point and a sign at a word's first byte
      {"  1.00  -2.5  3.0", "  1.00  ,2.5  3.0"},
      {"  1.2  2.25  1  -4.25  5.25", "  1.2  2.25  1  ,4.25  5.25"},  // (',' ^ '-' is 1)
      {"  1.00  -2.5  3.0", "  1.00  52.5  3.0"},  // a digit where the sign was: another value
      {"  1.00  +2.5  3.0", "  1.00  52.5  3.0"},
      {"  1.0E-001", "  9.9E-999"},
      {"  1.00000000000000000000001", "  9.99999999999999999999999"},  // more digits than fit
      {"  1e5  2E5", "  3e5  4E5"},
      {"\t1.5  2.5", "\t3.5  4.5"},
      {"  1.5   2.5", "  3.5   4.5"},
      {"  .5  5.", "  .7  7."},
      {"  0.0  -0.0", "  -0.0  0.0"},
      {"  12.5", "  1.25"},               // another shape: read the plain way
      {"  1.5  2.5", "  1.5  2,5"},       // another shape, and a failure
  };
  const auto read = [](const std::string& text, const std::vector<std::uint64_t>* keep) {
    writeFile("mf6-valley-hk1.ref", text);
    std::string failure = "no failure";
    Values values;
    try {
      if (keep == nullptr) {
        values = readWholeHK("mf6-valley-hk1.ref");
      } else {
        values = readHK("mf6-valley-hk1.ref", std::vector<std::uint64_t>(*keep)).values;
      }
    } catch (const Error& e) {
      failure = e.what();
    }
    return std::make_pair(failure, values);
  };
  const auto bits = [](const Values& values) {
    std::vector<std::uint64_t> out;
    for (const double v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
    return out;
  };
  TestDir dir;
  // Lines that end with CR LF as well, which the line reader takes many at a
  // time too; lone CRs end lines that are read one by one.
  for (const std::string eol : {"\n", "\r\n", "\r"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.before + " / " + c.line + " / " + std::to_string(eol.size()));
      const auto [beforeFailure, beforeValues] = read("h" + eol + c.before + eol, nullptr);
      ASSERT_EQ(beforeFailure, "no failure");
      // As many values as the line before, in a shape of none of the cases.
      std::string other = "    77.0";
      for (std::size_t i = 1; i < beforeValues.size(); ++i) other += "   88.0";
      const std::size_t n = beforeValues.size();
      const std::vector<std::uint64_t> none, second = {n + 1}, odd = {1, n, n + 1, n + 3},
                                             all = {0, 1, n, n + 1, n + 2, n + 3};
      for (const std::vector<std::uint64_t>* keep :
           {static_cast<const std::vector<std::uint64_t>*>(nullptr), &none, &second, &odd, &all}) {
        auto [shapedFailure, shaped] = read("h" + eol + c.before + eol + c.line + eol, keep);
        auto [aloneFailure, alone] = read("h" + eol + other + eol + c.line + eol, keep);
        EXPECT_EQ(shapedFailure, aloneFailure);
        if (shapedFailure != "no failure") continue;
        // The values of the line itself: those after the first line's (kept
        // or not, the positions agree).
        const auto fromLine = [&](const Values& values, const std::vector<std::uint64_t>* kept) {
          std::size_t skip = n;
          if (kept != nullptr) {
            skip = static_cast<std::size_t>(
                std::count_if(kept->begin(), kept->end(), [&](std::uint64_t p) { return p < n; }));
          }
          return bits(
              Values(values.begin() + static_cast<std::ptrdiff_t>(std::min(skip, values.size())), values.end()));
        };
        EXPECT_EQ(fromLine(shaped, keep), fromLine(alone, keep));
      }
    }
  }
}

// Lines of one shape, in every form of value that is converted from its
// digits' fixed places (a point, one to seven digits around it, an exponent
// of up to three digits, either letter, a sign or none) and forms just past
// it (eight digits, four exponent digits, no point, fewer than eight bytes
// to the line's end): every value, kept or not, as strtod reads its text.
TEST(ReadHK, ValuesOfEveryFormInLinesOfOneShape) {
  TestDir dir;
  std::mt19937_64 random(1231);
  const auto digits = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  for (int form = 0; form < 300; ++form) {
    // Each trait of the form drawn on its own, so that every mix comes up.
    const int whole = 1 + static_cast<int>(random() % 7);
    const int fraction = random() % 6 == 0 ? 8 - whole : static_cast<int>(random() % (8 - whole));
    const bool point = random() % 5 != 0;
    const int exponent = random() % 3 == 0 ? 0 : 1 + static_cast<int>(random() % (random() % 5 == 0 ? 4 : 3));
    const char* sign = std::array{"", "+", "-"}[random() % 3];
    const char letter = random() % 2 ? 'E' : 'e';
    const int perLine = 1 + static_cast<int>(random() % 5);
    std::string text = "heading\n";
    std::vector<std::string> values;
    for (int line = 0; line < 20; ++line) {
      for (int v = 0; v < perLine; ++v) {
        std::string value = (form % 7 == 0 && random() % 2 ? "-" : "") + digits(whole);
        if (point) value += "." + digits(fraction);
        if (exponent > 0) value += letter + std::string(sign) + digits(exponent);
        values.push_back(value);
        text += (form % 7 == 0 ? "  " : "   ") + value;
      }
      text += line % 2 ? "\r\n" : "\n";
    }
    writeFile("mf6-valley-hk1.ref", text);
    SCOPED_TRACE(text.substr(0, 80));
    expectValuesOfTheirTexts(values);
  }
}

// Many lines of one shape are compared a block at a time: a line of another
// shape (of another length, or of the same length with its point elsewhere,
// whose digits read by the other shape's places would give another number),
// a value past the double range (of the shape's own classes, or not) or one
// that is no number, at any place in a block (its first line, its last, the
// ones around, those around the end of the first 256 KiB read, the file's
// last), is read as it is alone, and every other value as strtod reads it,
// kept or not, whatever the lines end with. (A line here is 43 or 44 bytes,
// or 46 or 47 with three exponent digits: a block of 95, 93, 89 or 87 lines.)
TEST(ReadHK, ALineOffTheShapeAnywhereInABlockOfLines) {
  TestDir dir;
  std::mt19937_64 random(77);
  const auto value = [&](int exponentDigits) {
    std::string text = std::to_string(1 + random() % 9) + "." + std::to_string(100000 + random() % 900000) + "E";
    text += random() % 2 ? "+" : "-";
    for (int i = 0; i < exponentDigits; ++i) text += static_cast<char>('0' + random() % (i == 0 ? 3 : 10));
    return text;
  };
  constexpr int kLines = 6500;
  struct Odd {
    int exponentDigits;  // of the other values
    std::string value;   // the third value of the odd line
    bool fails;          // whether it is no number
  };
  const Odd odds[] = {{2, "3.5E+001", false},     {2, "-3.5E+01", false},      {2, "9.9E+999", false},
                      {2, "3.5E+0x", true},       {2, "12.34567E+01", false},  {3, "9.999999E+999", false},
                      {3, "12.34567E+001", false}, {3, "1.5E+0x", true}};
  for (const char* eol : {"\n", "\r\n"}) {
    for (const int at : {0, 1, 2, 86, 87, 88, 89, 93, 94, 95, 96, 186, 187, 190, 191, 5950, 5960, 6095, 6096, 6499}) {
      for (const Odd& odd : odds) {
        std::string text = "heading" + std::string(eol);
        std::vector<std::string> values;
        for (int line = 0; line < kLines; ++line) {
          for (int v = 0; v < 3; ++v) {
            values.push_back(line == at && v == 2 ? odd.value : value(odd.exponentDigits));
            text += "  " + values.back();
          }
          text += eol;
        }
        writeFile("mf6-valley-hk1.ref", text);
        SCOPED_TRACE(std::to_string(at) + " " + odd.value + " " + std::to_string(std::string(eol).size()));
        if (odd.fails) {
          const std::string failure = "mf6-valley-hk1.ref:" + std::to_string(at + 2) + ": value 3: Invalid double: \"" +
                                      odd.value + "\"";
          EXPECT_EQ(readFailure(1), failure);
          continue;
        }
        expectValuesOfTheirTexts(values);
      }
    }
  }
}

}  // namespace

namespace {

// A line too long to keep its shape, between two lines of one shape, leaves
// no shape behind it: each line's values are its own.
TEST(ReadHK, ALineTooLongForAShapeLeavesNoneBehind) {
  TestDir dir;
  std::string longLine;
  std::vector<std::string> texts = {"1.5", "2.5"};
  for (int i = 0; i < 1000; ++i) {
    longLine += (i == 0 ? "" : "  ") + std::to_string(i) + ".25";
    texts.push_back(std::to_string(i) + ".25");
  }
  for (const char* v : {"3.5", "4.5", "5.5", "6.5"}) texts.push_back(v);
  writeFile("mf6-valley-hk1.ref", "h\n1.5  2.5\n" + longLine + "\n3.5  4.5\n5.5  6.5\n");
  expectValuesOfTheirTexts(texts);
}

}  // namespace
