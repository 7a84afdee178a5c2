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
// crashed write, and \xHH for the others below 0x20 and for 0x7F). A text of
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
  for (const char c : text.substr(0, shown)) {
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
