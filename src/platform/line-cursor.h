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
  const char* lf;  // next line feed at or after pos, or end; kept between calls
                   // so that a text of lone CRs is not searched again per line
  bool anyCR;      // the text holds a CR at all: most hold none, and then no
                   // line needs a search for one
};

inline LineCursor lineCursor(std::string_view text) {
  return {text.data(), text.data() + text.size(), nullptr, std::memchr(text.data(), '\r', text.size()) != nullptr};
}

inline bool nextLine(LineCursor& c, std::string_view& line) {
  if (c.pos == c.end) return false;
  if (c.lf == nullptr || c.lf < c.pos) {
    const void* found = std::memchr(c.pos, '\n', static_cast<std::size_t>(c.end - c.pos));
    c.lf = found ? static_cast<const char*>(found) : c.end;
  }
  const auto length = static_cast<std::size_t>(c.lf - c.pos);
  if (const void* cr = c.anyCR ? std::memchr(c.pos, '\r', length) : nullptr) {
    const char* at = static_cast<const char*>(cr);
    line = std::string_view(c.pos, static_cast<std::size_t>(at - c.pos));
    c.pos = at + 1;
    if (c.pos != c.end && *c.pos == '\n') ++c.pos;
    return true;
  }
  line = std::string_view(c.pos, length);
  c.pos = c.lf == c.end ? c.end : c.lf + 1;
  return true;
}

// Line number (from 1, as an editor counts) of the byte at offset.
std::size_t lineNumberAt(std::string_view text, std::size_t offset);
