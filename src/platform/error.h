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

// Memory ran out: a failure of its own kind, since the same step may succeed
// once other work of the run has handed its memory back (runConcurrently
// tries such a job again on its own).
struct OutOfMemory : Error {
  using Error::Error;
};

inline OutOfMemory outOfMemoryWhileReading(const std::string& path) {
  return OutOfMemory("out of memory while reading " + path);
}

// Offending text as it appears in a message: in double quotes, unchanged,
// except that a NUL byte (a file padded with zeros after a crashed write) is
// shown as \0: the report is printed as a C string, which would end there.
inline std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}
