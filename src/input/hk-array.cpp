#include "input/hk-array.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/decimal-prefix.h"
#include "platform/double.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/parallel.h"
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

// The general reading of one data line: trim, divide at every "  ", convert
// each piece, and fail on the first piece that is no number.
void readLineValues(std::string_view line, const std::string& path, std::size_t number, std::vector<double>& values) {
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

bool isDigitOrPoint(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The common shape of a data line, read in one pass: optional spaces or tabs,
// then numbers of the form [sign] digits-or-point ... each followed by exactly
// "  " (or "   "), the last by the end of the line. Every value it yields is
// the one the general reading gives, since such a number holds no white space
// and is therefore exactly one piece. Returns false, with values as they were,
// on anything else: the general reading then takes the line and fails or not
// as it always does.
bool readPlainLineValues(std::string_view line, std::vector<double>& values) {
  const char* p = line.data();
  const char* end = p + line.size();
  const std::size_t before = values.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p == end) return false;
  for (;;) {
    const bool negative = *p == '-';
    const char* digits = p + (negative || *p == '+');
    if (digits == end || !isDigitOrPoint(*digits)) break;
    double magnitude;
    const char* after = convertDecimalPrefix(digits, end, magnitude);
    if (after == nullptr) break;
    values.push_back(negative ? -magnitude : magnitude);
    if (after == end) return true;
    if (end - after < 3 || after[0] != ' ' || after[1] != ' ') break;
    p = after + 2;
    if (*p == ' ') ++p;  // a three-space gap: the piece's leading space is trimmed
    if (p == end) break;
  }
  values.resize(before);
  return false;
}

}  // namespace

std::vector<double> readHK(const std::string& model, std::int64_t layer) {
  const std::string path = hkFileName(model, layer);

  // Every value takes at least two bytes (a digit and a separator or line
  // end), so this never reallocates; the pages beyond the values actually
  // read are never touched and cost no memory.
  std::vector<double> values;
  reserveForReading(values, fileSizeHint(path) / 2 + 1, path);
  std::size_t number = 0;
  streamTextLines(path, [&](std::string_view line) {
    if (++number == 1) return;  // the heading line is never interpreted
    if (!readPlainLineValues(line, values)) readLineValues(line, path, number, values);
  });
  if (number == 0) {
    throw Error(path + ": Index out of range: the file is empty, so it has no heading line to drop");
  }
  return values;
}

HkLayers readHKLayers(const std::string& model, std::int64_t layers) {
  // A batch of layers at a time, one thread each; a batch ends at a failing
  // layer's turn at the latest, so a count far above the files there are
  // reads no more than a batch past the first missing one.
  HkLayers hkLayers;
  const auto batch = static_cast<std::int64_t>(std::min<std::size_t>(coreCount(), 1024));
  for (std::int64_t first = 1; first <= layers;) {
    const std::int64_t left = layers - first + 1;  // first >= 1, so this cannot overflow
    const std::int64_t count = std::min(batch, left);
    const std::size_t start = hkLayers.size();
    hkLayers.resize(start + static_cast<std::size_t>(count));
    runConcurrently(static_cast<std::size_t>(count), [&](std::size_t i) {
      hkLayers[start + i] = readHK(model, first + static_cast<std::int64_t>(i));
    });
    if (count == left) break;
    first += count;
  }
  return hkLayers;
}
