#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/utf8.h"

// The one failure type of the tool. Its message is complete: the system's own
// words plus where it happened (file, line, field, offending text).
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Memory ran out: no failure of the inputs but of the run, so never a
// finding; the same run may succeed on one thread, with no other thread's
// memory beside its own (a run that ran out of memory on several threads
// starts again on one). Its message names what was being done.
struct OutOfMemory : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "PATH:LINE: ", which starts every message about a line of a file.
inline std::string lineWhere(std::string_view path, std::size_t line) {
  std::string start(path);
  start += ':';
  start += std::to_string(line);
  start += ": ";
  return start;
}

// "Cannot read file: PATH: REASON": reading an input that was opened failed.
inline Error cannotRead(std::string_view path, std::string_view reason) {
  std::string message = "Cannot read file: ";
  message += path;
  message += ": ";
  message += reason;
  return Error(message);
}

// "out of memory while " and what was being done, which names its file.
inline OutOfMemory outOfMemoryWhile(const std::string& doing) { return OutOfMemory("out of memory while " + doing); }

inline OutOfMemory outOfMemoryWhileReading(const std::string& path) { return outOfMemoryWhile("reading " + path); }

// Offending text as it appears in a message, kept readable and on one line:
// in double quotes, unchanged except that control characters are spelt out
// (\t, \r, \n, \0 for a NUL byte, as in a file padded with zeros after a
// crashed write, and \xHH for the others below 0x20 and for 0x7F), and so is
// every character a reader could not see or a terminal would act on: the C1
// controls U+0080..U+009F, U+FEFF and the white space beyond ASCII, as
// \u{85} (its code point in lower-case hex). A text of
// more than kQuotedCharacters characters (UTF-8 characters, not bytes) shows
// only its first ones, then its full length: "<the first 80>"... (3012
// characters). A byte that starts no well-formed UTF-8 sequence counts as one
// character; a character is never cut.
inline constexpr std::size_t kQuotedCharacters = 80;

// The number of bytes of the character that starts text (not empty).
inline std::size_t quotedCharLength(std::string_view text) {
  const auto b = static_cast<unsigned char>(text.front());
  std::size_t length = 1;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
  }
  if (length == 1 || length > text.size() || findInvalidUtf8(text.substr(0, length)) != std::string_view::npos) return 1;
  return length;
}

// The code point of one well-formed character of two to four bytes.
inline char32_t quotedCodePoint(std::string_view character) {
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(character[k])); };
  if (character.size() == 2) return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
  if (character.size() == 3) return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
}

// A C1 control, U+FEFF or white space beyond ASCII: written as it is, each
// shows as nothing or as a plain space, and a C1 control reaches the
// terminal as a command.
inline bool isInvisible(char32_t code) {
  return (code >= 0x80 && code <= 0xA0) || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) ||
         code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000 || code == 0xFEFF;
}

inline std::string quoted(std::string_view text) {
  std::size_t characters = 0;
  std::size_t shown = text.size();  // bytes of the characters shown
  for (std::size_t i = 0; i < text.size(); i += quotedCharLength(text.substr(i))) {
    if (characters == kQuotedCharacters) shown = i;
    ++characters;
  }
  std::string out;
  out.reserve(shown + 2);
  out += '"';
  for (std::size_t i = 0; i < shown;) {
    const std::size_t length = quotedCharLength(text.substr(i));
    if (length > 1) {
      const char32_t code = quotedCodePoint(text.substr(i, length));
      if (isInvisible(code)) {
        constexpr char kHex[] = "0123456789abcdef";
        out += "\\u{";
        int shift = 20;
        while (shift > 0 && (code >> shift) == 0) shift -= 4;
        for (; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
        out += '}';
      } else {
        out += text.substr(i, length);
      }
      i += length;
      continue;
    }
    const char c = text[i++];
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
    } else if (c == '\0') {
      out += "\\0";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  out += '"';
  if (shown < text.size()) out += "... (" + std::to_string(characters) + " characters)";
  return out;
}

// The start of a text too long to be shown whole, quoted as above: its first
// bytes, at most that many, never a character cut.
inline std::string quotedStart(std::string_view text, std::size_t bytes) {
  std::size_t shown = std::min(text.size(), bytes);
  while (shown > 0 && shown < text.size() && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;
  return quoted(text.substr(0, shown));
}
