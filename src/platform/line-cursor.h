#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// Walks a text line by line. Lines end at LF, CR LF or a lone CR; the
// terminators are not part of the line; a terminator at the very end adds no
// empty line, and an empty text has no lines.
struct LineCursor {
  const char* pos;
  const char* end;
  // The next line feed and the next CR at or after pos, or end where there
  // is none; nullptr until first looked for. Each is searched for again only
  // once pos has passed it, so every byte is searched at most once for each:
  // a text without CRs costs one search for them, and pos may be moved on
  // to any line start (a reader of many lines at once) without a new search.
  const char* lf;
  const char* cr;
};

inline LineCursor lineCursor(std::string_view text) {
  return {text.data(), text.data() + text.size(), nullptr, nullptr};
}

inline const char* nextByteOf(const LineCursor& c, char byte) {
  const void* found = std::memchr(c.pos, byte, static_cast<std::size_t>(c.end - c.pos));
  return found ? static_cast<const char*>(found) : c.end;
}

inline bool nextLine(LineCursor& c, std::string_view& line) {
  if (c.pos == c.end) return false;
  if (c.lf == nullptr || c.lf < c.pos) c.lf = nextByteOf(c, '\n');
  if (c.cr == nullptr || c.cr < c.pos) c.cr = nextByteOf(c, '\r');
  if (c.cr < c.lf) {
    line = std::string_view(c.pos, static_cast<std::size_t>(c.cr - c.pos));
    c.pos = c.cr + 1;
    if (c.pos != c.end && *c.pos == '\n') ++c.pos;
    return true;
  }
  line = std::string_view(c.pos, static_cast<std::size_t>(c.lf - c.pos));
  c.pos = c.lf == c.end ? c.end : c.lf + 1;
  return true;
}

// Line number (from 1, as an editor counts) of the byte at offset.
std::size_t lineNumberAt(std::string_view text, std::size_t offset);
