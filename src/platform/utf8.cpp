#include "platform/utf8.h"

#include <cstdint>

#include "platform/word-bytes.h"

namespace {

// Eight bytes at a time while the text is ASCII, which conductivity arrays and
// most tables are from end to end.
bool asciiWord(const unsigned char* p) { return highBytes(wordAt(p)) == 0; }

// Thirty-two bytes at once, which compilers turn into a few vector instructions.
bool asciiBlock(const unsigned char* p) {
  return highBytes(wordAt(p) | wordAt(p + 8) | wordAt(p + 16) | wordAt(p + 24)) == 0;
}

// Eight or thirty-two bytes of ASCII text with no NUL among them: whether
// any byte is a NUL is all that is asked, which the filter tells exactly.
bool textWord(const unsigned char* p) {
  const std::uint64_t word = wordAt(p);
  return (highBytes(word) | zeroBytesFilter(word)) == 0;
}

bool textBlock(const unsigned char* p) {
  const std::uint64_t a = wordAt(p), b = wordAt(p + 8), c = wordAt(p + 16), d = wordAt(p + 24);
  return (highBytes(a | b | c | d) | zeroBytesFilter(a) | zeroBytesFilter(b) | zeroBytesFilter(c) |
          zeroBytesFilter(d)) == 0;
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The first byte of text that is no UTF-8, or with NulIsBad also the first
// NUL byte, whichever comes first.
template <bool NulIsBad>
std::size_t findBad(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 32 <= n && (NulIsBad ? textBlock(p + i) : asciiBlock(p + i))) {
      i += 32;
      continue;
    }
    if (i + 8 <= n && (NulIsBad ? textWord(p + i) : asciiWord(p + i))) {
      i += 8;
      continue;
    }
    const unsigned char b = p[i];
    if (NulIsBad && b == 0) return i;
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The second byte's range depends on the lead byte: that is what rules
    // out overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4).
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return i;  // stray continuation byte, C0/C1 overlong lead, or F5..FF
    }
    if (i + 1 >= n || p[i + 1] < low || p[i + 1] > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      if (i + k >= n || !isContinuation(p[i + k])) return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t findInvalidUtf8(std::string_view text) { return findBad<false>(text); }

std::size_t findNonText(std::string_view text) { return findBad<true>(text); }

std::size_t lastCharStart(std::string_view text) {
  std::size_t i = text.size();
  if (i == 0) return 0;
  --i;
  while (i > 0 && isContinuation(static_cast<unsigned char>(text[i]))) --i;
  return i;
}
