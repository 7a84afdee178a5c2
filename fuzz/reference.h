#pragma once

// Plain, slow reference versions of the text rules, written independently of
// the code under test: a code-point decoder for UTF-8, a line splitter that
// walks byte by byte, and a trim that decodes the characters at both ends.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace reference {

struct Decoded {
  std::uint32_t codePoint;
  std::size_t length;
};

// The character that starts at text[at], or nothing when the bytes there are
// not a well-formed UTF-8 sequence (overlong, surrogate, above U+10FFFF,
// truncated, or not a lead byte).
inline std::optional<Decoded> decodeAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length;
  std::uint32_t codePoint, smallest;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(at + k);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{codePoint, length};
}

// Offset of the first byte at which decoding fails, or nothing.
inline std::optional<std::size_t> firstInvalid(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto decoded = decodeAt(text, at);
    if (!decoded) return at;
    at += decoded->length;
  }
  return std::nullopt;
}

// Offset of the first byte that is no text: one at which decoding fails, or
// a NUL.
inline std::optional<std::size_t> firstNonText(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto decoded = decodeAt(text, at);
    if (!decoded || decoded->codePoint == 0) return at;
    at += decoded->length;
  }
  return std::nullopt;
}

// Lines ended by LF, CR LF or CR; a terminator at the very end adds no line.
inline std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n' || text[i] == '\r') {
      out.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
    ++i;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// Line number, from 1, of the byte at offset: one more than the number of
// terminators that end at or before it.
inline std::size_t lineOf(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t i = 0;
  while (i < offset) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      if (i + 2 <= offset) ++line;
      i += 2;
    } else {
      if (text[i] == '\n' || text[i] == '\r') ++line;
      ++i;
    }
  }
  return line;
}

inline bool isSpace(std::uint32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Removes white-space characters at both ends; bytes that do not decode stop
// the trim like any other character.
inline std::string_view trim(std::string_view text) {
  for (;;) {
    if (text.empty()) return text;
    const auto first = decodeAt(text, 0);
    if (!first || !isSpace(first->codePoint)) break;
    text.remove_prefix(first->length);
  }
  for (;;) {
    if (text.empty()) return text;
    // The last character starts at the last byte that is not a continuation
    // byte, at most three bytes before the end.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto last = decodeAt(text, start);
    if (!last || start + last->length != text.size() || !isSpace(last->codePoint)) break;
    text.remove_suffix(last->length);
  }
  return text;
}

}  // namespace reference
