/*
 * Counts the line ends before offset, splitting as nextLine does.
 */
#include "platform/line-cursor.h"

#include <cstddef>
#include <string_view>

std::size_t lineNumberAt(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
    } else if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (i < offset) ++line;
    }
  }
  return line;
}
