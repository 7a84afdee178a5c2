#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/input-file.h"

// The lines of a text file, as readTextFile and a LineCursor over its text
// would give them, read a piece at a time so that the whole text is never
// held. The failures are readTextFile's, taking precedence as there: when
// onLine throws an Error, no further line is handed to it, but the rest of
// the file is still read and decoded, and a failure to read or decode it is
// the one thrown; otherwise onLine's own failure is. Nothing is read past the
// first byte that is no UTF-8. Running out of memory, onLine's included,
// fails with "out of memory while reading PATH".
//
// A line longer than its limit is never held: onLong is told its number and
// its first bytes (as many as the limit) instead of onLine being handed it,
// and reading goes on after its end. The heading line (line 1) has a limit of
// its own, since it is never interpreted; without onLong, every line is
// handed to onLine, however long.
using LineCallback = std::function<void(std::string_view line)>;
using LongLineCallback = std::function<void(std::size_t number, std::string_view start)>;
struct LineLimits {
  std::size_t longestHeading = SIZE_MAX;  // bytes of line 1
  std::size_t longestLine = SIZE_MAX;     // bytes of any later line
  LongLineCallback onLong;
};
void streamTextLines(const InputFile& file, const LineCallback& onLine, const LineLimits& limits = {});
void streamTextLines(const std::string& path, const LineCallback& onLine, const LineLimits& limits = {});
