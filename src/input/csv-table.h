#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/input-file.h"
#include "platform/line-stream.h"
#include "platform/parallel.h"
#include "platform/text-pieces.h"

// Every line of a table file as its comma-separated fields, row 0 being the
// heading line.
using CsvRows = std::vector<std::vector<std::string>>;

// "input-quenrith-<set>-<model>.csv"; the model name goes in unchanged.
std::string tableFileName(std::string_view set, std::string_view model);

// Fields are split at every comma: no quoting, no trimming, empty fields kept.
CsvRows readCsvToLists(const std::string& path);

// One data line being converted field by field, left to right. The typed
// readers take fields from it in order; each take either yields the field or
// throws a failure naming the file, the line, the field and its role.
struct CsvLine {
  const std::string* path;
  std::size_t number;     // line number as an editor shows it
  std::string_view text;  // the whole line, for counting its fields
  std::string_view rest;  // what follows the last field taken
  std::size_t taken;      // fields taken so far
  bool exhausted;         // the last field of the line has been taken
};

inline CsvLine csvLine(const std::string& path, std::size_t number, std::string_view text) {
  return {&path, number, text, text, 0, false};
}

std::string_view takeField(CsvLine& line, const char* role);
std::int64_t takeInteger(CsvLine& line, const char* role);
double takeDouble(CsvLine& line, const char* role);

// No row of a table needs more bytes than this: a longer data line (a file
// padded with zeros after a crashed write, say) fails as soon as this much
// of it is read, and is never held. A heading line, which is never
// interpreted, may be longer: it is passed over.
inline constexpr std::size_t kLongestTableLine = std::size_t{1} << 20;

// The limits of a table's lines, for the frames below; number is the frame's
// own count of lines, kept in step when a long line is passed over.
LineLimits tableLineLimits(const std::string& path, std::size_t& number);

// The frame shared by the typed readers, over a file read a piece at a time
// (streamTextLines): skips the heading line, which is never interpreted, and
// hands every later line to convertRow in file order. The whole text is never
// held, and the failures are those of readTextFile followed by the lines'
// own, in file order.
template <class ConvertRow>
void forEachFileDataLine(const InputFile& file, ConvertRow convertRow) {
  std::size_t number = 0;
  streamTextLines(
      file,
      [&](std::string_view line) {
        if (++number == 1) return;
        CsvLine fields = csvLine(file.path, number, line);
        convertRow(fields);
      },
      tableLineLimits(file.path, number));
}

// A check's frame over a file: the heading line to convertHeading, every
// later line to convertRow, in file order; a data line whose conversion
// fails goes to onFailure with its message and reading goes on with the next
// one. The failures of the file itself are thrown as forEachFileDataLine
// throws them. True when the heading line converts as a data line would.
using LineFailure = std::function<void(const std::string& message)>;
template <class ConvertHeading, class ConvertRow>
bool forEachFileLineReporting(const std::string& path, ConvertHeading convertHeading, ConvertRow convertRow,
                              const LineFailure& onFailure) {
  std::size_t number = 0;
  bool headingConverts = false;
  LineLimits limits = tableLineLimits(path, number);
  const LongLineCallback failLongLine = limits.onLong;
  // A long data line is one failure among others; reading goes on.
  limits.onLong = [&](std::size_t at, std::string_view start) {
    try {
      failLongLine(at, start);
    } catch (const OutOfMemory&) {
      throw;
    } catch (const Error& failure) {
      onFailure(failure.what());
    }
  };
  streamTextLines(path, [&](std::string_view text) {
    CsvLine fields = csvLine(path, ++number, text);
    try {
      if (number == 1) {
        convertHeading(fields);
        headingConverts = true;
      } else {
        convertRow(fields);
      }
    } catch (const OutOfMemory&) {
      throw;
    } catch (const Error& failure) {
      if (number > 1) onFailure(failure.what());
    }
  }, limits);
  return headingConverts;
}

// Below this size a table is read in one go: cutting it up would cost more
// than it saves.
inline constexpr std::uint64_t kTablePieceBytes = std::uint64_t{256} * 1024;

// The number of pieces worth cutting the table at path into; 1 for a small
// one, or when only one core is to be had, or for a pipe or a device.
std::size_t tablePieces(const InputFile& file);

// A check's reading of a typed table: the rows of the lines that convert,
// with their line numbers, and the heading line, which would convert as a data
// row or not.
template <class Table>
struct TableCheck {
  Table table;
  std::vector<std::size_t> lines;  // the line number of each row
  std::string heading;             // the heading line
  bool headingReadsAsRow = false;  // it would convert as a data row
};

// The same frame for a table cut into pieces of whole lines (cutTextFile),
// converted side by side: setRows(count) first, with the number of data
// lines, then convertRow(line, row) for each data line, row counting them
// from 0, in any order across pieces. The failure is the first in file order,
// that of the lowest piece that fails; every byte of the file has been
// validated before any line is converted, as a whole read would.
template <class SetRows, class ConvertRow>
void forEachFileDataLineInPieces(const InputFile& file, std::size_t count, SetRows setRows, ConvertRow convertRow) {
  const std::string& path = file.path;
  const std::vector<TextPiece> pieces = cutTextFile(file, count);
  std::size_t lines = 0;
  for (const TextPiece& piece : pieces) lines += piece.lines;
  try {
    setRows(lines > 0 ? lines - 1 : 0);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhileReading(path);
  }
  const auto failures = runEachConcurrently(pieces.size(), [&](std::size_t p) {
    std::size_t number = pieces[p].firstLine - 1;
    streamTextPieceLines(
        file, pieces[p],
        [&](std::string_view text) {
          const std::size_t at = ++number;
          if (at == 1) return;  // the heading line is never interpreted
          CsvLine fields = csvLine(path, at, text);
          convertRow(fields, at - 2);
        },
        tableLineLimits(path, number));
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}
