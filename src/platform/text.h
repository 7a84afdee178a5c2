#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// White space is U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
// These give the UTF-8 length of the white-space character that starts (or
// ends) the text, or 0 when it does not start (end) with one.
std::size_t leadingSpaceLength(std::string_view text);
std::size_t trailingSpaceLength(std::string_view text);

inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text with the ASCII letters A-Z made lower case, every other byte kept.
std::string asciiLower(std::string_view text);
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a and b are the same text but for the case of A-Z (as PEST
// compares names), without a copy.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

// A hash of the text with A-Z made lower case: texts that differ only in
// that case hash alike.
std::uint64_t asciiCaselessHash(std::string_view text);

// Removes white space at both ends. The ASCII checks come first because
// numbers in model files are padded with spaces, almost never anything else.
inline std::string_view trim(std::string_view text) {
  for (;;) {
    if (text.empty()) return text;
    if (isAsciiSpace(text.front())) {
      text.remove_prefix(1);
      continue;
    }
    if (static_cast<unsigned char>(text.front()) < 0x80) break;
    const std::size_t n = leadingSpaceLength(text);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  for (;;) {
    if (text.empty()) return text;
    if (isAsciiSpace(text.back())) {
      text.remove_suffix(1);
      continue;
    }
    if (static_cast<unsigned char>(text.back()) < 0x80) break;
    const std::size_t n = trailingSpaceLength(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

// Splits at every occurrence of the separator, left to right without overlap.
// Every field is kept, empty ones included; an empty text gives one empty
// field. The views point into the text.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

// Position of the first occurrence, or -1.
long long findText(std::string_view text, std::string_view what);

// A report made one line whatever it holds: a model name or a field with a
// line break in it would otherwise split it (LF as \n, CR as \r).
std::string oneLine(std::string_view message);
