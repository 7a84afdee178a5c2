/*
 * Splits table lines at commas and converts their fields, and decides how many pieces a table is
 * read in and what happens to a line that is too long. A typed reader passes one CsvLine to the
 * take functions in column order. takeInteger and takeDouble get their text through takeField,
 * which alone moves the line on, so a skipped or repeated call shifts every later column. A field
 * that is missing or does not convert is thrown as an Error that gives its place and a hint at the
 * likely cause.
 */
#include "input/csv-table.h"

#include <algorithm>
#include <cstring>

#include "platform/double.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/input-file.h"
#include "platform/integer.h"
#include "platform/line-cursor.h"
#include "platform/line-stream.h"
#include "platform/parallel.h"
#include "platform/text.h"

std::size_t tablePieces(const InputFile& file) {
  if (!file.regular || file.size < 2 * kTablePieceBytes) return 1;
  // The division rounds down: 600 KiB gives 0, raised to 2, and 5.5 MiB gives 5. The core count
  // then caps it, so 5 on four cores becomes 4.
  const std::uint64_t worth = std::max<std::uint64_t>(2, file.size / kBytesPerPiece);
  return static_cast<std::size_t>(std::min<std::uint64_t>(coreCount(), worth));
}

// The callback keeps references to path and number, so both must outlive the returned limits.
LineLimits tableLineLimits(const std::string& path, std::size_t& number, LineReport* report) {
  LineLimits limits;
  limits.longestHeading = kLongestTableLine;
  limits.longestLine = kLongestTableLine;
  limits.onLong = [&path, &number, report](std::size_t at, std::string_view start) {
    number = at;
    try {
      // Thrown and caught at once so that reportLine runs while the failure is being handled, as
      // it does for a row that fails to convert.
      throw at == 1 ? longLineFailure(path, at, start, kLongestTableLine, "the heading line", "heading")
                    : longLineFailure(path, at, start, kLongestTableLine, "the line", "row of a table");
    } catch (const Error&) {
      reportLine(report, at);
    }
  };
  return limits;
}

CsvRows readCsvToLists(const std::string& path) {
  const std::string text = readTextFile(path);
  CsvRows rows;
  LineCursor cursor = lineCursor(text);
  std::string_view line;
  while (nextLine(cursor, line)) {
    std::vector<std::string>& row = rows.emplace_back();
    // Each field is copied into a string of its own, since text is gone once the function returns.
    for (std::string_view field : split(line, ",")) row.emplace_back(field);
  }
  return rows;
}

namespace {

std::string where(const CsvLine& line, std::size_t field, const char* role) {
  return lineWhere(*line.path, line.number) + "field " + std::to_string(field) + " (" + role + ")";
}

// What most likely went wrong with a table line that fails, said after the
// failure: a blank line (most often one left at the end of the file), or
// semicolons between the fields (a spreadsheet saved in a locale whose
// decimal mark is a comma) in the field that failed, or in the line when a
// field is missing.
std::string tableHint(const CsvLine& line, std::string_view failing) {
  if (trim(line.text).empty()) return ": the line is blank; a table has no blank lines";
  if (failing.find(';') != std::string_view::npos) return ": the line holds ';': fields are separated by commas";
  return "";
}

}  // namespace

std::string_view takeField(CsvLine& line, const char* role) {
  // An empty rest can't mark the end, because "a," still has an empty second field to give; only a
  // third take fails, reporting 2 fields and field 3 missing.
  if (line.exhausted) {
    const auto fields = static_cast<std::size_t>(std::count(line.text.begin(), line.text.end(), ',')) + 1;
    throw Error(lineWhere(*line.path, line.number) + "line has " + std::to_string(fields) + " fields; field " +
                std::to_string(line.taken + 1) + " (" + role + ") is missing" + tableHint(line, line.text));
  }
  // Counted before the field is converted, so that a conversion failure names this field, counting
  // from 1.
  ++line.taken;
  const void* comma = std::memchr(line.rest.data(), ',', line.rest.size());
  if (comma == nullptr) {
    line.exhausted = true;
    const std::string_view field = line.rest;
    line.rest = {};
    return field;
  }
  const auto length = static_cast<std::size_t>(static_cast<const char*>(comma) - line.rest.data());
  const std::string_view field = line.rest.substr(0, length);
  line.rest.remove_prefix(length + 1);
  return field;
}

std::int64_t takeInteger(CsvLine& line, const char* role) {
  const std::string_view field = takeField(line, role);
  const IntegerResult result = toInteger(field);
  if (result.status != IntegerStatus::ok) {
    throw Error(where(line, line.taken, role) + ": " + integerMessage(result.status) + ": " + quoted(field) +
                tableHint(line, field));
  }
  return result.value;
}

double takeDouble(CsvLine& line, const char* role) {
  const std::string_view field = takeField(line, role);
  double value;
  if (!toDouble(field, value)) {
    throw Error(where(line, line.taken, role) + ": " + kInvalidDouble + ": " + quoted(field) + tableHint(line, field));
  }
  return value;
}
