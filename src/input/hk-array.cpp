#include "input/hk-array.h"

#include <cstring>
#include <string_view>

#include "platform/double.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/text.h"

std::string hkFileName(const std::string& model, std::int64_t layer) {
  return "mf6-" + model + "-hk" + std::to_string(layer) + ".ref";
}

namespace {

// Position of the first "  " in text, or npos. Searching for single spaces
// with memchr keeps the scan fast over long runs of digits.
std::size_t findSeparator(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const void* space = std::memchr(p, ' ', static_cast<std::size_t>(end - p));
    if (space == nullptr) break;
    const char* at = static_cast<const char*>(space);
    if (at + 1 < end && at[1] == ' ') return static_cast<std::size_t>(at - text.data());
    p = at + 2;  // the byte after a lone space is not a space, so it cannot start a separator
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<double> readHK(const std::string& model, std::int64_t layer) {
  const std::string path = hkFileName(model, layer);
  const std::string text = readTextFile(path);

  LineCursor cursor = lineCursor(text);
  std::string_view line;
  if (!nextLine(cursor, line)) {
    throw Error(path + ": Index out of range: the file is empty, so it has no heading line to drop");
  }

  // Every value takes at least two bytes (a digit and a separator or line
  // end), so this never reallocates; the pages beyond the values actually
  // read are never touched and cost no memory.
  std::vector<double> values;
  values.reserve(text.size() / 2 + 1);
  std::size_t number = 1;
  while (nextLine(cursor, line)) {
    ++number;
    std::string_view rest = trim(line);
    for (std::size_t index = 1;; ++index) {
      const std::size_t separator = findSeparator(rest);
      const std::string_view piece = rest.substr(0, separator);
      double value;
      if (!toDouble(piece, value)) {
        throw Error(path + ":" + std::to_string(number) + ": value " + std::to_string(index) + ": " + kInvalidDouble +
                    ": " + quoted(piece));
      }
      values.push_back(value);
      if (separator == std::string_view::npos) break;
      rest.remove_prefix(separator + 2);
    }
  }
  return values;
}
