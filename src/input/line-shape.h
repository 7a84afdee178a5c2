#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line-stream.h"

// The shape of a data line that the plain reading took: its classes
// (classesOf: every digit as '0', every '-' as '+'; the value's own sign is
// read off the line), where each value's digits begin and end, and whether
// a sign comes before them. Arrays are mostly written in one format, line
// after line. Only lines up to 4096 bytes get one (an array may be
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

// The common shape of a data line, read in one pass: optional spaces or tabs,
// then numbers of the form [sign] digits-or-point ... each followed by exactly
// "  " (or "   "), the last by the end of the line. Each verdict and value is
// the one the general reading gives (trim, divide at every "  ", judge each
// piece); a value that is not kept is only judged, not converted. Records
// the line's shape in shape (none for a line longer than 4096 bytes).
// Returns false, with position and keep as they were, on anything else: the
// general reading then takes the line and fails or not as it always does.
// Keep is KeepEvery or KeepSome (input/array-values.h).
template <class Keep>
bool readPlainLineValues(std::string_view line, std::uint64_t& position, Keep& keep, LineShape& shape);

// A line of the shape the plain reading last took, judged by its classes
// alone and only the values kept converted: false, with position and keep as
// they were, for a line of another shape or where a value kept does not
// convert as its shape says; the plain reading then takes the line.
template <class Keep>
bool readLineOfShape(std::string_view line, const LineShape& shape, std::uint64_t& position, Keep& keep);

// The lines at the front of bytes that have the shape the plain reading last
// took, each read as readLineOfShape reads it, up to mostLines (a line
// stream's onLines): none past ASCII.
template <class Keep>
LinesTaken readLinesOfShape(std::string_view bytes, std::size_t mostLines, LineShape& shape,
                            std::uint64_t& position, Keep& keep);
