#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A PEST parameter value file, as this tool writes them and PEST, PEST++ and
// pyemu read them: "single point" or "double point" on line 1, then one
// parameter a line: its name, its value, its scale and its offset, separated
// by white space. Blank lines are passed over.

// One parameter: views into the file's text.
struct ParameterValue {
  std::string_view name;
  std::string_view text;  // the value exactly as written
  std::size_t line = 0;
};

struct ParameterValues {
  std::string path;
  std::string text;  // the whole file, which the views point into
  std::vector<ParameterValue> values;
};

// Reads the file at path. A line fails, naming its file, line and the
// offending text, when it holds fewer than two fields, when its value is no
// number or not finite (no model reads NaN), or when its scale or offset,
// where given, are not 1 and 0: the model input is then value times scale
// plus offset, which a copy of the value's text is not.
ParameterValues readParameterValues(const std::string& path);
