// The conductivity array reader on arbitrary file content, against a slow
// reference (lines from the reference splitter, the reference trim, a plain
// find loop for the two-space separators, a plain word split for the hints):
// the same values, or the same failure message.

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz-support.h"
#include "input/hk-array.h"
#include "input/inputs.h"
#include "platform/double.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "reference.h"

namespace {

// The hint after a piece that is no number, worked out the plain way: the
// words of the piece (tabs made spaces, split at every space) all numbers,
// with a tab among them, or none, or several; or the trimmed line empty.
// Commas or semicolons: the piece cut at each, every part trimmed a number or
// empty, one at least a number.
std::string referenceSeparatorHint(std::string_view piece) {
  for (const char separator : {',', ';'}) {
    if (piece.find(separator) == std::string_view::npos) continue;
    bool all = true;
    std::size_t numbers = 0;
    std::size_t start = 0;
    for (;;) {
      const std::size_t at = piece.find(separator, start);
      const std::string_view part =
          reference::trim(piece.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
      double value;
      if (!part.empty()) {
        all = all && toDouble(part, value);
        ++numbers;
      }
      if (at == std::string_view::npos) break;
      start = at + 1;
    }
    if (all && numbers > 0) {
      return separator == ','
                 ? ": commas between numbers; values are separated by two or three spaces, and the decimal mark is a point"
                 : ": semicolons between numbers; values are separated by two or three spaces";
    }
  }
  return "";
}

std::string referenceHint(std::string_view trimmedLine, std::string_view piece) {
  if (trimmedLine.empty()) return ": the line is blank; an array has no blank lines";
  std::string first(trimmedLine.substr(0, std::min(trimmedLine.find_first_of(" \t"), trimmedLine.size())));
  for (char& c : first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* keyword :
       {"ncols", "nrows", "xllcorner", "yllcorner", "xllcenter", "yllcenter", "cellsize", "nodata_value"}) {
    if (first == keyword) {
      return ": a header line of an ESRI ASCII grid; an array has one heading line, then nothing but values";
    }
  }
  std::string spaced(piece);
  for (char& c : spaced) {
    if (c == '\t') c = ' ';
  }
  std::size_t words = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = spaced.find(' ', start);
    const std::string_view word = std::string_view(spaced).substr(start, at == std::string::npos ? std::string::npos : at - start);
    double value;
    if (!word.empty() && !toDouble(word, value)) return referenceSeparatorHint(piece);
    words += !word.empty();
    if (at == std::string::npos) break;
    start = at + 1;
  }
  if (piece.find('\t') != std::string_view::npos) {
    return ": a tab between numbers; values are separated by two or three spaces, not tabs";
  }
  if (words == 0) return ": four or more spaces between numbers; values are separated by two or three spaces";
  if (words > 1) return ": numbers separated by one space; values are separated by two or three spaces";
  return "";
}

std::variant<std::vector<double>, std::string> referenceHK(const std::string& path) {
  std::string text;
  try {
    text = readTextFile(path);
  } catch (const Error& failure) {
    return std::string(failure.what());
  }
  const std::vector<std::string_view> lines = reference::lines(text);
  if (lines.empty()) return path + ": Index out of range: the file is empty, so it has no heading line to drop";
  std::vector<double> values;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const std::string_view line = reference::trim(lines[n]);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
      const std::size_t at = line.find("  ", start);
      pieces.push_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
      if (at == std::string_view::npos) break;
      start = at + 2;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      double value;
      if (!toDouble(pieces[i], value)) {
        return path + ":" + std::to_string(n + 1) + ": value " + std::to_string(i + 1) + ": " + kInvalidDouble + ": " +
               quoted(pieces[i]) + referenceHint(line, pieces[i]);
      }
      values.push_back(value);
    }
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ScratchDir scratch;
  const std::string path = hkFileName("m", 1);
  putFile(path, std::string_view(reinterpret_cast<const char*>(data), size));

  const auto expected = referenceHK(path);
  // Read whole, and keeping every third value: the values not kept are only
  // judged, which must give the same verdict.
  std::vector<double> values;
  HkArray some;
  try {
    values = readWholeHK(path);
  } catch (const Error& failure) {
    check(std::holds_alternative<std::string>(expected), std::string("failed, the reference reads it: ") + failure.what());
    check(std::get<std::string>(expected) == failure.what(),
          std::string("failure \"") + failure.what() + "\", reference \"" + std::get<std::string>(expected) + "\"");
    std::string partly = "no failure";
    try {
      readHK(path, std::vector<std::uint64_t>{0, 3, 6, 9, 12, 15});
    } catch (const Error& again) {
      partly = again.what();
    }
    check(partly == failure.what(), "keeping some values: \"" + partly + "\", keeping all: \"" + failure.what() + "\"");
    return 0;
  }
  if (!std::holds_alternative<std::vector<double>>(expected)) finding("read, the reference fails: " + std::get<std::string>(expected));
  const auto& reference = std::get<std::vector<double>>(expected);
  check(values.size() == reference.size(),
        std::to_string(values.size()) + " values, the reference " + std::to_string(reference.size()));
  check(values.empty() || std::memcmp(values.data(), reference.data(), values.size() * sizeof(double)) == 0,
        "values differ from the reference");
  std::vector<std::uint64_t> keep;
  for (std::uint64_t p = 0; p < values.size() + 2; p += 3) keep.push_back(p);
  some = readHK(path, std::vector<std::uint64_t>(keep));
  check(some.valueCount == values.size(), "value count differs when keeping some");
  check(some.values.size() == (values.size() + 2) / 3, "kept values: wrong number");
  for (std::size_t i = 0; i < some.values.size(); ++i) {
    check(std::memcmp(&some.values[i], &values[keep[i]], sizeof(double)) == 0, "a kept value differs");
  }
  return 0;
}
