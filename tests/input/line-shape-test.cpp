#include "input/line-shape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "input/line-shape-paths.h"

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

}  // namespace
