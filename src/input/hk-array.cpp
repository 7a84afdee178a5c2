#include "input/hk-array.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "input/array-values.h"
#include "input/line-shape.h"
#include "platform/double.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/line-stream.h"
#include "platform/memory.h"
#include "platform/text.h"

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

// What most likely went wrong when a piece of a data line is no number, said
// after the failure, or nothing when no likely cause fits. Arrays written by
// other programs separate their numbers by one space, by tabs or, in fixed
// width fields, by runs of four or more spaces; a blank line is most often
// one left at the end of the file.
// The keywords of an ESRI ASCII grid's header lines, which a grid file has
// where an array has its one heading line.
bool isGridHeader(std::string_view line) {
  const std::string_view text = trim(line);
  const std::string_view word = text.substr(0, std::min(text.find_first_of(" \t"), text.size()));
  const std::string lower = asciiLower(word);
  for (const char* keyword : {"ncols", "nrows", "xllcorner", "yllcorner", "xllcenter", "yllcenter", "cellsize",
                              "nodata_value"}) {
    if (lower == keyword) return true;
  }
  return false;
}

// Numbers separated by commas or semicolons (a CSV export, or a locale's
// decimal comma), where a piece holds one of them: every part of the piece
// between them a number or nothing, and at least one a number.
std::string separatorHint(std::string_view piece) {
  for (const char separator : {',', ';'}) {
    if (piece.find(separator) == std::string_view::npos) continue;
    std::size_t numbers = 0;
    bool all = true;
    for (std::string_view part : split(piece, std::string_view(&separator, 1))) {
      part = trim(part);
      double value;
      if (part.empty()) continue;
      if (!toDouble(part, value)) all = false;
      ++numbers;
    }
    if (!all || numbers == 0) continue;
    return separator == ','
               ? ": commas between numbers; values are separated by two or three spaces, and the decimal mark is a "
                 "point"
               : ": semicolons between numbers; values are separated by two or three spaces";
  }
  return "";
}

std::string arrayHint(std::string_view line, std::string_view piece) {
  if (trim(line).empty()) return ": the line is blank; an array has no blank lines";
  if (isGridHeader(line)) {
    return ": a header line of an ESRI ASCII grid; an array has one heading line, then nothing but values";
  }
  bool tab = false;
  std::size_t numbers = 0;
  for (std::size_t i = 0; i < piece.size();) {
    if (piece[i] == ' ' || piece[i] == '\t') {
      tab = tab || piece[i] == '\t';
      ++i;
      continue;
    }
    const std::size_t end = std::min(piece.find_first_of(" \t", i), piece.size());
    double value;
    if (!toDouble(piece.substr(i, end - i), value)) return separatorHint(piece);
    ++numbers;
    i = end;
  }
  // A piece that is one number and white space is a number itself, so a
  // failing one holds none or several.
  if (tab) return ": a tab between numbers; values are separated by two or three spaces, not tabs";
  if (numbers == 0) return ": four or more spaces between numbers; values are separated by two or three spaces";
  if (numbers >= 2) return ": numbers separated by one space; values are separated by two or three spaces";
  return "";
}

// The general reading of one data line: trim, divide at every "  ", judge
// each piece, and fail on the first piece that is no number.
template <class Keep>
void readLineValues(std::string_view line, const std::string& path, std::size_t number, std::uint64_t& position,
                    Keep& keep) {
  std::string_view rest = trim(line);
  for (std::size_t index = 1;; ++index) {
    const std::size_t separator = findSeparator(rest);
    const std::string_view piece = rest.substr(0, separator);
    double value;
    if (!toDouble(piece, value)) {
      throw Error(lineWhere(path, number) + "value " + std::to_string(index) + ": " + kInvalidDouble +
                  ": " + quoted(piece) + arrayHint(line, piece));
    }
    if (keep.wants(position)) keep.take(value);
    ++position;
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 2);
  }
}

constexpr std::size_t kLongestHeading = std::size_t{1} << 20;

// No number needs this many bytes without a space or a tab between them.
constexpr std::size_t kLongestValue = std::size_t{1} << 20;

// The failure of a data line that holds a run of more than kLongestValue
// bytes without a space or a tab, of which held is all read so far: that of
// an earlier value of the line that is no number, as reading the whole line
// would give it, else that of the value the run is in, quoting its start.
Error longValueFailure(const std::string& path, std::size_t number, std::string_view held) {
  std::string_view rest = trim(held);
  for (std::size_t index = 1;; ++index) {
    const std::size_t separator = findSeparator(rest);
    const std::string_view piece = rest.substr(0, separator);
    if (separator == std::string_view::npos) {
      return Error(lineWhere(path, number) + "value " + std::to_string(index) + ": " + kInvalidDouble + ": " +
                   quotedStart(piece, kQuotedCharacters) + "... (more than " + std::to_string(kLongestValue) +
                   " bytes without a space, more than any number needs)");
    }
    double value;
    if (!toDouble(piece, value)) {
      return Error(lineWhere(path, number) + "value " + std::to_string(index) + ": " + kInvalidDouble + ": " +
                   quoted(piece) + arrayHint(held, piece));
    }
    rest.remove_prefix(separator + 2);
  }
}

// A heading line is never interpreted, but none needs more than
// kLongestHeading bytes: a longer one fails as soon as that much is read,
// without being held; number, the reader's count of lines, is kept in step.
// Data lines have no limit, since an array may be written as one line, but
// none holds a value longer than any number: such a line fails as soon as
// that is known, and is not held either.
LineLimits arrayLineLimits(const std::string& path, std::size_t& number, LineReport* report) {
  LineLimits limits;
  limits.longestHeading = kLongestHeading;
  limits.onLong = [&path, &number, report](std::size_t at, std::string_view start) {
    number = at;
    try {
      throw longLineFailure(path, at, start, kLongestHeading, "the heading line", "heading");
    } catch (const Error&) {
      reportLine(report, at);
    }
  };
  limits.longestWord = kLongestValue;
  limits.onLongWord = [&path, &number, report](std::size_t at, std::string_view held) {
    number = at;
    try {
      throw longValueFailure(path, at, held);
    } catch (const Error&) {
      reportLine(report, at);
    }
  };
  return limits;
}

Error emptyArray(const std::string& path) {
  return Error(path + ": Index out of range: the file is empty, so it has no heading line to drop");
}

// A check's (or a strict run's) judging of the heading line, which a run
// never interprets: whether it is numbers and nothing else, separated by
// white space of any kind (an array written without a heading line, by
// numpy's savetxt say, whose first line of data would be dropped): how many.
void judgeHeading(std::string_view line, LineReport* report) {
  if (report == nullptr) return;
  report->heading = line;
  std::size_t numbers = 0;
  for (std::string_view rest = trim(line); !rest.empty();) {
    std::size_t end = 0;
    while (end < rest.size() && !isAsciiSpace(rest[end])) ++end;
    double value;
    if (!toDouble(rest.substr(0, end), value)) return;
    ++numbers;
    rest = trim(rest.substr(end));
  }
  report->headingReadsAsData = numbers > 0;
  report->headingValues = numbers;
}

// Reads the array at path into keep; returns the number of values. A line
// that fails goes to reportLine; in a check, which reads on, its values are
// left out, so the positions after it are no longer those of a run.
template <class Keep>
std::uint64_t readArray(const std::string& path, Keep& keep, LineReport* report) {
  std::size_t number = 0;
  std::uint64_t position = 0;
  LineShape shape;
  streamTextLines(
      path,
      [&](std::string_view line) {
        if (++number == 1) return judgeHeading(line, report);
        if (readLineOfShape(line, shape, position, keep)) return;
        if (readPlainLineValues(line, position, keep, shape)) return;
        const typename Keep::Mark mark = keep.mark();
        const std::uint64_t first = position;
        try {
          readLineValues(line, path, number, position, keep);
        } catch (const Error&) {
          keep.rewind(mark);
          position = first;
          reportLine(report, number);
        }
      },
      arrayLineLimits(path, number, report),
      [&](std::string_view bytes, std::size_t mostLines) {
        const LinesTaken taken = readLinesOfShape(bytes, mostLines, shape, position, keep);
        number += taken.lines;
        return taken;
      });
  if (number == 0) throw emptyArray(path);
  return position;
}

}  // namespace

HkArray readHK(const std::string& path, std::vector<std::uint64_t>&& keep, LineReport* report) {
  HkArray array;
  reserveForReading(array.values, keep.size(), path);
  KeepSome some(keep, array.values);
  array.valueCount = readArray(path, some, report);
  // Taken over only now: a call that failed leaves keep as it was.
  array.positions = std::move(keep);
  array.positions.resize(array.values.size());
  return array;
}

std::vector<double> readWholeHK(const std::string& path, LineReport* report) {
  // Every value takes at least two bytes (a digit and a separator or line
  // end), so for most arrays this never reallocates; the pages beyond the
  // values actually read are never touched and cost no memory. Under a limit
  // on address space or data they count against it, and no more than a large
  // array needs is reserved (mostToReserve).
  constexpr std::uint64_t kMostReservedUnderLimits = std::uint64_t{1} << 24;
  std::vector<double> values;
  reserveForFile(fileSizeHint(path), 2, sizeof(double), kMostReservedUnderLimits,
                 [&](std::size_t count) { reserveForReading(values, count, path); });
  KeepEvery every{values};
  readArray(path, every, report);
  return values;
}

HkArray keepPositions(const std::vector<double>& whole, std::span<const std::uint64_t> keep) {
  HkArray array;
  array.valueCount = whole.size();
  for (const std::uint64_t position : keep) {
    if (position >= whole.size()) break;
    array.positions.push_back(position);
    array.values.push_back(whole[position]);
  }
  return array;
}
