#include "input/hk-array.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "input/line-shape.h"
#include "platform/double.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/line-stream.h"
#include "platform/parallel.h"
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

// Where the values of an array go as they are read, each with its position
// from 0: every value, or only those at the positions asked for.
struct KeepEvery {
  std::vector<double>& values;
  bool wants(std::uint64_t) const { return true; }
  // The first position at or after from that is wanted.
  std::uint64_t nextWanted(std::uint64_t from) const { return from; }
  void take(double value) { values.push_back(value); }
  // What a line that is read again, the general way, starts from.
  struct Mark {
    std::size_t values;
  };
  Mark mark() const { return {values.size()}; }
  void rewind(Mark m) { values.resize(m.values); }
};

struct KeepSome {
  std::span<const std::uint64_t> positions;
  std::vector<double>& values;  // values[i] for positions[i]
  std::uint64_t next;           // the position of the next value to keep, or none past the end

  KeepSome(std::span<const std::uint64_t> keep, std::vector<double>& kept)
      : positions(keep), values(kept), next(nextAfter(0)) {}
  std::uint64_t nextAfter(std::size_t kept) const { return kept < positions.size() ? positions[kept] : UINT64_MAX; }
  bool wants(std::uint64_t position) const { return position == next; }
  std::uint64_t nextWanted(std::uint64_t from) const { return next >= from ? next : UINT64_MAX; }
  void take(double value) {
    values.push_back(value);
    next = nextAfter(values.size());
  }
  struct Mark {
    std::size_t values;
  };
  Mark mark() const { return {values.size()}; }
  void rewind(Mark m) {
    values.resize(m.values);
    next = nextAfter(m.values);
  }
};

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

// The shape of a data line that the plain reading took: its classes
// (classesOf: every digit as '0', every '-' as '+'; the value's own sign is
// read off the line), where each value's digits begin and end, and whether
// a sign comes before them. Arrays are mostly written in one format, line
// after line. Only lines up to kLongestShape bytes get one (an array may be
// written as one line of millions of values).
//
// A value written as digits, a point, digits (seven digits at most) and
// perhaps an exponent of one to three digits after its letter and a sign,
// whose first eight bytes lie in the line, has its digits at the same places
// in every line of the shape: such a value is converted from them directly
// (FixedDigits), as "6.747478E+01" in every array MODFLOW writes with a
// format of E14.6.
struct FixedDigits {
  std::uint8_t whole = 0;  // digits before the point; 0: the value is not of this form
  std::uint8_t fraction = 0;
  std::uint8_t exponent = 0;  // digits of the exponent; 0: none
  bool exponentSign = false;  // a sign after the exponent's letter
};
struct ShapedValue {
  std::size_t begin, end;
  bool hasSign;  // a sign at begin - 1
  FixedDigits fixed;
};
struct LineShape {
  std::string classes;
  std::vector<ShapedValue> values;  // none: no shape
  // The classes of blockLines lines of the shape one after another, each
  // with the line end blockEnding, to compare a block of lines at once; made
  // when first wanted (blockLines 0 until then).
  std::string block;
  std::size_t blockLines = 0;
  std::string blockEnding;
};
constexpr std::size_t kLongestShape = 4096;
constexpr std::size_t kBlockBytes = 4096;

bool isDigitOrPoint(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The form of the value [first, last) of a line that goes on to lineEnd,
// if it has fixed digits.
FixedDigits fixedDigitsOf(const char* first, const char* last, const char* lineEnd) {
  // The digits are read as the bytes of a little-endian word.
  if constexpr (!kWordsOfDigits) return {};
  FixedDigits f;
  const char* p = digitRunEnd(first, last);
  const auto whole = p - first;
  if (whole == 0 || p == last || *p != '.') return {};
  const char* fraction = ++p;
  p = digitRunEnd(fraction, last);
  const auto fractionDigits = p - fraction;
  if (whole + fractionDigits > 7 || lineEnd - first < 8) return {};
  f.whole = static_cast<std::uint8_t>(whole);
  f.fraction = static_cast<std::uint8_t>(fractionDigits);
  if (p == last) return f;
  if (*p != 'e' && *p != 'E') return {};
  ++p;
  f.exponentSign = p < last && (*p == '+' || *p == '-');
  p += f.exponentSign;
  const auto exponentDigits = last - p;
  if (exponentDigits < 1 || exponentDigits > 3) return {};
  f.exponent = static_cast<std::uint8_t>(exponentDigits);
  return f;
}

// The magnitude of a value of fixed digits at p, as convertDecimalPrefix
// gives it: the same digits as one integer and the same power of ten, and so
// the same exact step (exactDecimal). The eight bytes from p, the point
// taken out and what follows the digits shifted off, are the digits of an
// eight-digit number with leading zeros. False where the power of ten is
// past the exact step's: the full conversion takes those.
bool convertFixedDigits(const char* p, const FixedDigits& f, double& magnitude) {
  const std::uint64_t digits = digitsAroundPoint(wordAt(p) ^ byteCopies('0'), f.whole, f.fraction);
  int power = -static_cast<int>(f.fraction);
  if (f.exponent != 0) {
    const char* e = p + f.whole + 1 + f.fraction + 1;
    const bool negative = f.exponentSign && *e == '-';
    e += f.exponentSign;
    int exponent = 0;
    for (std::uint8_t i = 0; i < f.exponent; ++i) exponent = exponent * 10 + (e[i] - '0');
    power += negative ? -exponent : exponent;
  }
  return exactDecimal(digits, power, magnitude);
}

// The common shape of a data line, read in one pass: optional spaces or tabs,
// then numbers of the form [sign] digits-or-point ... each followed by exactly
// "  " (or "   "), the last by the end of the line. Such a number holds no
// white space and is therefore exactly one piece of the general reading, so
// each verdict and value is the one the general reading gives; a value that
// is not kept is only judged, not converted. Returns false, with position and
// keep as they were, on anything else: the general reading then takes the
// line and fails or not as it always does.
//
// Every test it makes is of a byte's class: a digit, or exactly that byte.
// So a line that holds the same classes at the same places as one it took
// (the same line with other digits) is taken in the same way, its values at
// the same places (LineShape).
template <class Keep>
bool readPlainLineValues(std::string_view line, std::uint64_t& position, Keep& keep, LineShape& shape) {
  const char* p = line.data();
  const char* end = p + line.size();
  const typename Keep::Mark mark = keep.mark();
  const std::uint64_t first = position;
  const bool recorded = line.size() <= kLongestShape;
  shape.values.clear();
  shape.blockLines = 0;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p == end) return false;
  for (;;) {
    const bool negative = *p == '-';
    const char* digits = p + (negative || *p == '+');
    if (digits == end || !isDigitOrPoint(*digits)) break;
    const char* after;
    if (keep.wants(position)) {
      double magnitude;
      after = convertDecimalPrefix(digits, end, magnitude);
      if (after == nullptr) break;
      keep.take(negative ? -magnitude : magnitude);
    } else {
      after = skipDecimalPrefix(digits, end);
      if (after == nullptr) break;
    }
    if (recorded) {
      shape.values.push_back({static_cast<std::size_t>(digits - line.data()),
                              static_cast<std::size_t>(after - line.data()), digits != p,
                              fixedDigitsOf(digits, after, end)});
    }
    ++position;
    if (after == end) {
      if (recorded) shape.classes = classesOf(line);
      return true;
    }
    if (end - after < 3 || after[0] != ' ' || after[1] != ' ') break;
    p = after + 2;
    if (*p == ' ') ++p;  // a three-space gap: the piece's leading space is trimmed
    if (p == end) break;
  }
  shape.values.clear();
  keep.rewind(mark);
  position = first;
  return false;
}

// The values wanted of `lines` lines of the shape that follow one another
// from first, lineBytes apart, their classes already compared: converted at
// the places the shape gives. Only the values wanted are visited: most lines
// of a large array hold none. False, with keep as it was, where a value
// does not convert as its shape says.
template <class Keep>
bool takeShapedValues(const char* first, std::size_t lines, std::size_t lineBytes, const LineShape& shape,
                      std::uint64_t position, Keep& keep) {
  const typename Keep::Mark mark = keep.mark();
  const std::size_t count = shape.values.size();
  const std::uint64_t after = position + lines * count;
  std::size_t line = 0, value = 0;  // of the value at `from`
  std::uint64_t from = position;
  for (std::uint64_t at = keep.nextWanted(position); at < after; at = keep.nextWanted(at + 1)) {
    // Stepped along to at: the line, and the value in it.
    const auto step = static_cast<std::size_t>(at - from);
    line += step / count;
    value += step % count;
    if (value >= count) {
      value -= count;
      ++line;
    }
    from = at;
    const char* text = first + line * lineBytes;
    const char* end = text + shape.classes.size();
    const ShapedValue& v = shape.values[value];
    double magnitude;
    if ((v.fixed.whole == 0 || !convertFixedDigits(text + v.begin, v.fixed, magnitude)) &&
        convertDecimalPrefix(text + v.begin, end, magnitude) != text + v.end) {
      keep.rewind(mark);
      return false;
    }
    keep.take(v.hasSign && text[v.begin - 1] == '-' ? -magnitude : magnitude);
  }
  return true;
}

// A line of the shape the plain reading last took: judged by its classes
// alone (sameClasses), and only the values kept converted, at the
// places the shape gives. False, with position and keep as they were, for a
// line of another shape, or where a value kept does not convert as its shape
// says (a magnitude past the double range, say): the plain reading then
// takes the line, as it would have anyway.
template <class Keep>
bool readLineOfShape(std::string_view line, const LineShape& shape, std::uint64_t& position, Keep& keep) {
  if (shape.values.empty() || line.size() != shape.classes.size() || !sameClasses(line, shape.classes)) return false;
  if (!takeShapedValues(line.data(), 1, line.size(), shape, position, keep)) return false;
  position += shape.values.size();
  return true;
}

// The shape's block for lines that end with ending.
void makeBlock(LineShape& shape, std::string_view ending) {
  shape.blockLines = std::max<std::size_t>(1, kBlockBytes / (shape.classes.size() + ending.size()));
  shape.blockEnding = ending;
  shape.block.clear();
  for (std::size_t i = 0; i < shape.blockLines; ++i) shape.block.append(shape.classes).append(ending);
}

// The lines at the front of bytes that have the shape the plain reading last
// took, each read as readLineOfShape reads it, up to mostLines: most lines
// of an array, which cost no call each this way. A block of lines is
// compared at once with the shape's block: where it differs, its lines are
// read one at a time, and the first of another shape ends the reading. The
// shape holds no byte past ASCII, so neither does any line taken (a line
// stream's onLines).
template <class Keep>
LinesTaken readLinesOfShape(std::string_view bytes, std::size_t mostLines, LineShape& shape,
                            std::uint64_t& position, Keep& keep) {
  LinesTaken taken;
  if (shape.values.empty()) return taken;
  const std::size_t length = shape.classes.size();
  std::size_t oneByOne = 0;  // lines still to read one at a time before the next block
  while (taken.lines < mostLines && bytes.size() - taken.bytes > length) {
    const std::string_view rest = bytes.substr(taken.bytes);
    const std::size_t ending = takenLineEndAt(rest.substr(length));
    if (ending == 0) break;
    const std::size_t lineBytes = length + ending;
    if (oneByOne == 0) {
      if (shape.blockLines == 0 || shape.blockEnding != rest.substr(length, ending)) {
        makeBlock(shape, rest.substr(length, ending));
      }
      const std::size_t lines = shape.blockLines;
      if (lines <= mostLines - taken.lines && rest.size() >= lines * lineBytes &&
          sameClasses(rest.substr(0, lines * lineBytes), shape.block) &&
          takeShapedValues(rest.data(), lines, lineBytes, shape, position, keep)) {
        position += lines * shape.values.size();
        taken.bytes += lines * lineBytes;
        taken.lines += lines;
        continue;
      }
      oneByOne = lines;
    }
    if (!readLineOfShape(rest.substr(0, length), shape, position, keep)) break;
    --oneByOne;
    taken.bytes += lineBytes;
    ++taken.lines;
  }
  return taken;
}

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
  // values actually read are never touched and cost no memory, but count
  // against a limit on address space, so no more than a large array needs is
  // reserved.
  constexpr std::size_t kMostReserved = std::size_t{1} << 24;
  std::vector<double> values;
  reserveForReading(values, std::min(fileSizeHint(path) / 2 + 1, kMostReserved), path);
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

HkLayers readHKLayers(const Inputs& inputs, std::vector<std::vector<std::uint64_t>> keep,
                      std::vector<LineReport>* reports) {
  // A batch of layers at a time, one thread each; a batch ends at a failing
  // layer's turn at the latest, so a count far above the files there are
  // reads no more than a batch past the first missing one.
  HkLayers hkLayers;
  const auto batch = static_cast<std::int64_t>(std::min<std::size_t>(coreCount(), kArraysReadAtOnce));
  for (std::int64_t first = 1; first <= inputs.layers;) {
    const std::int64_t left = inputs.layers - first + 1;  // first >= 1, so this cannot overflow
    const std::int64_t count = std::min(batch, left);
    const std::size_t start = hkLayers.size();
    hkLayers.resize(start + static_cast<std::size_t>(count));
    if (reports != nullptr) {
      reports->resize(hkLayers.size());
      for (std::size_t at = start; at < reports->size(); ++at) {
        (*reports)[at].input = arrayOrder(static_cast<std::int64_t>(at) + 1);
      }
    }
    runConcurrently(static_cast<std::size_t>(count), [&](std::size_t i) {
      const std::size_t at = start + i;
      hkLayers[at] = readHK(inputs.arrayPath(first + static_cast<std::int64_t>(i)),
                            at < keep.size() ? std::move(keep[at]) : std::vector<std::uint64_t>(),
                            reports != nullptr ? &(*reports)[at] : nullptr);
    });
    if (count == left) break;
    first += count;
  }
  return hkLayers;
}
