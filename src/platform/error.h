#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// The one failure type of the tool. Its message is complete: the system's own
// words plus where it happened (file, line, field, offending text). Only main
// catches it.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Offending text as it appears in a message: in double quotes, unchanged.
inline std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}
