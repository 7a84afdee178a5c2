#include "platform/word-bytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// The high bit of every byte of word (lowest-order first) for which passes
// holds: the answer one byte at a time.
std::uint64_t byteByByte(std::uint64_t word, const std::function<bool(unsigned)>& passes) {
  std::uint64_t mask = 0;
  for (int k = 0; k < 8; ++k) {
    if (passes(static_cast<unsigned>(word >> (8 * k)) & 0xFF)) mask |= std::uint64_t{0x80} << (8 * k);
  }
  return mask;
}

// Words of the bytes where the tests turn: 0x00, 0x7F, 0x80 and 0xFF, each
// bound and its neighbours, and runs that make a borrow or a carry go from
// byte to byte (0x00 under 0x01, 0xFF under digits); then words drawn from
// those bytes in every order.
std::vector<std::uint64_t> edgeWords() {
  std::vector<std::uint64_t> words = {
      0x0000000000000000u, 0xFFFFFFFFFFFFFFFFu, 0x7F7F7F7F7F7F7F7Fu, 0x8080808080808080u,
      0x0101010101010100u, 0x0100010001000100u, 0x00FF00FF00FF00FFu, 0x3930393039303930u,
      0x30303030303030FFu, 0x3939393939393939u, 0x2D0A0D2D0A0D2D0Au, 0x2021202120212021u,
      0x7E7F807E7F807E7Fu, 0x415A5B40615A417Au, 0x0A0A0A0A0A0A0A0Au, 0x2E2E303139FF8001u,
  };
  const unsigned char edges[] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x1F, 0x20, 0x21,
                                 0x22, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x39, 0x3A, 0x40, 0x41, 0x5A,
                                 0x5B, 0x60, 0x61, 0x7A, 0x7E, 0x7F, 0x80, 0x81, 0xA0, 0xB0, 0xFE, 0xFF};
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 50000; ++i) {
    std::uint64_t word = 0;
    for (int k = 0; k < 8; ++k) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      word |= std::uint64_t{edges[(state >> 33) % sizeof edges]} << (8 * k);
    }
    words.push_back(word);
  }
  return words;
}

struct Case {
  std::string name;
  std::function<std::uint64_t(std::uint64_t)> exact;
  std::function<std::uint64_t(std::uint64_t)> filter;  // empty where the test has no filter
  std::function<bool(unsigned)> passes;
};

std::vector<Case> cases() {
  std::vector<Case> all = {
      {"highBytes", highBytes, {}, [](unsigned b) { return b >= 0x80; }},
      {"zeroBytes", zeroBytes, zeroBytesFilter, [](unsigned b) { return b == 0; }},
      {"nonDigitBytes", nonDigitBytes, nonDigitBytesFilter, [](unsigned b) { return b < '0' || b > '9'; }},
      {"upperCaseLetters", upperCaseLetters, {}, [](unsigned b) { return b >= 'A' && b <= 'Z'; }},
  };
  for (const unsigned n : {0x01u, 0x02u, 0x0Au, 0x21u, 0x30u, 0x7Fu, 0x80u}) {
    const auto c = static_cast<unsigned char>(n);
    all.push_back({"bytesBelow " + std::to_string(n), [c](std::uint64_t w) { return bytesBelow(w, c); },
                   [c](std::uint64_t w) { return bytesBelowFilter(w, c); }, [n](unsigned b) { return b < n; }});
  }
  for (const unsigned n : {0x00u, 0x09u, 0x20u, 0x7Eu, 0x7Fu}) {
    const auto c = static_cast<unsigned char>(n);
    all.push_back({"bytesAbove " + std::to_string(n), [c](std::uint64_t w) { return bytesAbove(w, c); },
                   [c](std::uint64_t w) { return bytesAboveFilter(w, c); }, [n](unsigned b) { return b > n; }});
  }
  for (const unsigned n : {0x00u, 0x0Au, 0x0Du, 0x2Du, 0x7Fu, 0x80u, 0xFFu}) {
    const auto c = static_cast<unsigned char>(n);
    all.push_back({"bytesEqualTo " + std::to_string(n), [c](std::uint64_t w) { return bytesEqualTo(w, c); },
                   [c](std::uint64_t w) { return bytesEqualToFilter(w, c); }, [n](unsigned b) { return b == n; }});
  }
  return all;
}

TEST(WordBytes, EachTestMarksTheBytesAByteLoopFindsAndItsFilterTheFirst) {
  const std::vector<std::uint64_t> words = edgeWords();
  for (const Case& c : cases()) {
    for (const std::uint64_t word : words) {
      const std::uint64_t expected = byteByByte(word, c.passes);
      ASSERT_EQ(c.exact(word), expected) << c.name << " of 0x" << std::hex << word;
      ASSERT_EQ(markedByteCount(c.exact(word)), std::popcount(expected)) << c.name << " of 0x" << std::hex << word;
      if (!c.filter) continue;
      const std::uint64_t filtered = c.filter(word);
      ASSERT_EQ(filtered != 0, expected != 0) << c.name << " filter of 0x" << std::hex << word;
      if (expected != 0) {
        ASSERT_EQ(firstMarkedByte(filtered), firstMarkedByte(expected)) << c.name << " filter of 0x" << std::hex << word;
      }
      ASSERT_EQ(filtered & ~kHighBits, 0u) << c.name << " filter of 0x" << std::hex << word;
    }
  }
}

// What makes a filter unfit for counting: the borrow out of a zero byte
// marks a 0x01 above it, the carry out of a byte past 9 a '9' above it.
TEST(WordBytes, AFilterMayMarkBytesAboveItsFirst) {
  EXPECT_EQ(zeroBytesFilter(0x2020202020200100u), 0x8080u);
  EXPECT_EQ(zeroBytes(0x2020202020200100u), 0x0080u);
  EXPECT_EQ(nonDigitBytesFilter(0x39393939393939F0u), 0x0000000000008080u);
  EXPECT_EQ(nonDigitBytes(0x39393939393939F0u), 0x0000000000000080u);
}

TEST(WordBytes, FirstMarkedByteAndByteCopies) {
  EXPECT_EQ(firstMarkedByte(0x80u), 0);
  EXPECT_EQ(firstMarkedByte(0x8000008000000000u), 4);
  EXPECT_EQ(firstMarkedByte(0x8000000000000000u), 7);
  EXPECT_EQ(byteCopies('0'), 0x3030303030303030u);
  const char text[] = "abcdefgh";
  EXPECT_EQ(firstMarkedByte(bytesEqualTo(wordAt(text), 'f')), std::endian::native == std::endian::little ? 5 : 2);
}

}  // namespace
