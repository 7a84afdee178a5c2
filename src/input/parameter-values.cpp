/*
 * Turns a text file of named numbers into one string of packed text plus a list of offsets into
 * it. Lines arrive one at a time from the stream: the first must be the heading, and each later
 * one is split into fields, judged and appended. Numbers are parsed only to be judged, since what
 * is stored is the text as written. The first failure ends the reading with an Error, so a caller
 * gets every parameter or none.
 */
#include "input/parameter-values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/double.h"
#include "platform/error.h"
#include "platform/line-stream.h"
#include "platform/text.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The first four fields of a line, separated by spaces and tabs, and how
// many of them there are (any beyond the fourth are not looked at).
struct LineFields {
  // Views into the line passed to fieldsOf, valid only as long as its text is.
  std::string_view field[4];
  std::size_t count = 0;
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  std::string_view operator[](std::size_t i) const { return field[i]; }
};

LineFields fieldsOf(std::string_view line) {
  LineFields fields;
  for (std::size_t i = 0; i < line.size();) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    // An empty field means that only blanks were left: in "k1 2.5 " the third round starts and
    // ends at 7, the line's size, and the count stays 2.
    if (i == start || fields.count == 4) break;
    fields.field[fields.count++] = line.substr(start, i - start);
  }
  return fields;
}

bool isHeading(std::string_view line) {
  const LineFields fields = fieldsOf(line);
  // A third field is counted too, so "single point 8" is no heading.
  if (fields.size() != 2) return false;
  const std::string point = asciiLower(fields[1]);
  if (point != "point" && point != "nopoint") return false;
  const std::string precision = asciiLower(fields[0]);
  return precision == "single" || precision == "double";
}

// Whether the field reads as the number wanted.
bool reads(std::string_view field, double wanted) {
  double value = 0.0;
  // Compared as numbers and without tolerance, so how the field is written does not matter; a
  // field that is no number does not match.
  return toDouble(field, value) && value == wanted;
}

}  // namespace

namespace {

// Takes line `number` of the file: the heading, or a parameter's line.
void readLine(ParameterValues& file, std::string_view line, std::size_t number) {
  const std::string& path = file.path;
  if (number == 1) {
    if (!isHeading(line)) {
      throw Error(lineWhere(path, 1) + "no parameter value file: its first line is " + quoted(line) +
                  ", not \"single point\" or \"double point\"");
    }
    return;
  }
  const LineFields fields = fieldsOf(line);
  if (fields.empty()) return;
  const auto where = [&] { return lineWhere(path, number); };
  if (fields.size() < 2) {
    throw Error(where() + "parameter " + quoted(fields[0]) + " has no value: a line holds a name, a value, a scale "
                        "and an offset");
  }
  double value = 0.0;
  if (!toDouble(fields[1], value)) {
    throw Error(where() + "parameter " + quoted(fields[0]) + ": its value " + quoted(fields[1]) + " is no number");
  }
  if (!std::isfinite(value)) {
    throw Error(where() + "parameter " + quoted(fields[0]) + ": its value " + quoted(fields[1]) +
                " is not finite, which no model reads");
  }
  // Scale and offset may be left out. Either test failing means that there are more than two
  // fields, so the message can quote fields[2].
  if ((fields.size() > 2 && !reads(fields[2], 1.0)) || (fields.size() > 3 && !reads(fields[3], 0.0))) {
    throw Error(where() + "parameter " + quoted(fields[0]) + ": scale " + quoted(fields[2]) +
                (fields.size() > 3 ? " and offset " + quoted(fields[3]) : std::string()) +
                ": its model value is value times scale plus offset, but a filled field holds the value's text "
                "as written, so the scale must be 1 and the offset 0");
  }
  // The sizes fit in 32 bits: no line is longer than kLongestParameterLine.
  file.values.push_back({file.names.size(), static_cast<std::uint32_t>(fields[0].size()),
                         static_cast<std::uint32_t>(fields[1].size()), number});
  // Appended only after the entry above took names.size() as its start: "k1 2.5" then "k2 10" give
  // "k12.5k210", with entries at 0 and 5.
  file.names += fields[0];
  file.names += fields[1];
}

}  // namespace

ParameterValues readParameterValues(const std::string& path) {
  ParameterValues file;
  file.path = path;
  std::size_t number = 0;
  LineLimits limits;
  limits.longestHeading = kLongestPestHeading;
  limits.longestLine = kLongestParameterLine;
  limits.onLong = [&path](std::size_t at, std::string_view start) {
    if (at == 1) {
      throw StopReading{Error(lineWhere(path, 1) + "no parameter value file: its first line is " +
                              quotedStart(start, 40) + "... (more than " + std::to_string(kLongestPestHeading) +
                              " bytes), not \"single point\" or \"double point\"")};
    }
    throw StopReading{longLineFailure(path, at, start, kLongestParameterLine, "the line", "parameter line")};
  };
  try {
    // Blank lines are counted too, so the numbers in messages are those of the file.
    streamTextLines(path, [&](std::string_view line) { readLine(file, line, ++number); }, limits);
  } catch (const StopReading& stop) {
    throw stop.error;
  }
  // A file with a heading alone passes, and returns no values.
  if (number == 0) throw Error(path + ": no parameter value file: it is empty");
  return file;
}
