#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/line-cursor.h"

// The lines a LineCursor gives of text: how a whole text is cut, against
// which the streamed lines are compared.
inline std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  LineCursor cursor = lineCursor(text);
  std::string_view line;
  while (nextLine(cursor, line)) lines.emplace_back(line);
  return lines;
}
