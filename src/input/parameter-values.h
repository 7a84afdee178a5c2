#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A PEST parameter value file, as this tool writes them and PEST, PEST++ and
// pyemu read them: "single" or "double" and "point" or "nopoint" on line 1
// (how PEST writes numbers, which a copy of their text need not know), then one
// parameter a line: its name, its value, its scale and its offset, separated
// by white space. Blank lines are passed over.

// No first line of a PEST file needs more bytes than this: "ptf" and its
// marker, or "single point", take a dozen, and a writer that pads them to a
// record width pads them to 80 or 132. A longer first line is no heading,
// and is judged from its start without being read on: a device, or a file
// padded with zeros after a crashed write, has no line end to wait for.
inline constexpr std::size_t kLongestPestHeading = 1024;

// No parameter line needs more bytes than this, a name and three numbers: a
// longer one fails as soon as this much of it is read, and is never held.
inline constexpr std::size_t kLongestParameterLine = std::size_t{1} << 20;

// One parameter: where its name and its value are in the file's names.
struct ParameterValue {
  std::size_t at = 0;  // of the name, which its value follows at once
  std::uint32_t nameSize = 0;
  std::uint32_t textSize = 0;  // of the value exactly as written
  std::size_t line = 0;
};

struct ParameterValues {
  std::string path;
  std::string names;  // the names and values alone, one after another: the rest of the text is not kept
  std::vector<ParameterValue> values;
};

inline std::string_view nameOf(const ParameterValues& file, const ParameterValue& value) {
  return std::string_view(file.names).substr(value.at, value.nameSize);
}
inline std::string_view textOf(const ParameterValues& file, const ParameterValue& value) {
  return std::string_view(file.names).substr(value.at + value.nameSize, value.textSize);
}

// Reads the file at path a piece at a time, keeping only the names and
// values. A line fails, naming its file, line and the
// offending text, when it holds fewer than two fields, when its value is no
// number or not finite (no model reads NaN), or when its scale or offset,
// where given, are not 1 and 0: the model input is then value times scale
// plus offset, which a copy of the value's text is not. A first line longer
// than kLongestPestHeading, or a later one longer than
// kLongestParameterLine, fails as soon as it is read that far, and nothing
// more of the file is read.
ParameterValues readParameterValues(const std::string& path);
