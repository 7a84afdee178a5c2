#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "input/inputs.h"
#include "platform/digits.h"
#include "platform/error.h"
#include "platform/findings.h"
#include "platform/input-file.h"
#include "platform/integer.h"
#include "platform/line-stream.h"
#include "platform/parallel.h"
#include "platform/text-pieces.h"

// Every line of a table file as its comma-separated fields, row 0 being the
// heading line: split at every comma, no quoting, no trimming, empty fields
// kept. The plain reading the typed readers are tested against.
using CsvRows = std::vector<std::vector<std::string>>;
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

// For the readers' one-pass reading of a row of the common shape: plain
// decimal digits from p up to the first byte that is none, at most 18 of
// them (so no overflow), which is the value takeInteger gives for them alone;
// where they end, or nullptr when p holds no digit.
inline const char* takePlainInteger(const char* p, const char* end, std::int64_t& value) {
  // Seven digits at most, as most cells and layers have, are read from their
  // eight bytes without a loop over them: a table's layers "1" to "10"
  // differ in length, and a loop would mispredict its end.
  if constexpr (kWordsOfDigits) {
    if (end - p >= 8) {
      const std::uint64_t word = wordAt(p);
      const int count = firstMarkedByte(nonDigitBytesFilter(word));
      if (count == 0) return nullptr;
      if (count < 8) {
        value = static_cast<std::int64_t>(leadingDigits(word ^ byteCopies('0'), count));
        return p + count;
      }
    }
  }
  std::uint64_t v = 0;
  const char* const after = scanPlainDigits(p, end, 18, v);
  if (after == p) return nullptr;
  value = static_cast<std::int64_t>(v);
  return after;
}
std::int64_t takeInteger(CsvLine& line, const char* role);
double takeDouble(CsvLine& line, const char* role);

// No row of a table needs more bytes than this, nor its heading: a longer
// line fails as soon as this much of it is read, is never held, and ends the
// reading.
inline constexpr std::size_t kLongestTableLine = std::size_t{1} << 20;

// The limits of a table's lines, for the frames below; number is the frame's
// own count of lines, kept in step when a long line is passed over. A long
// data line is a failure of its line, told to reportLine.
LineLimits tableLineLimits(const std::string& path, std::size_t& number, LineReport* report);

// The heading line of a check's (or a strict run's) reading: kept, and
// converted as a data line would be to tell whether it reads as one. A run
// never interprets it.
template <class ConvertHeading>
void judgeHeading(LineReport* report, CsvLine& heading, ConvertHeading convertHeading) {
  if (report == nullptr) return;
  report->heading = heading.text;
  try {
    convertHeading(heading);
    report->headingReadsAsData = true;
  } catch (const Error&) {
  }
}

// One line of a table, whole or cut into pieces, at its line number: the
// heading to judgeHeading, a data line to convertRow(line, row); a data line
// whose conversion fails goes to reportLine: a run stops there, a check
// reads on.
template <class ConvertHeading, class ConvertRow>
void takeTableLine(const std::string& path, std::size_t number, std::string_view text, LineReport* report,
                   ConvertHeading& convertHeading, ConvertRow& convertRow) {
  CsvLine fields = csvLine(path, number, text);
  if (number == 1) return judgeHeading(report, fields, convertHeading);
  try {
    convertRow(fields, number - lineOfRow(0));
  } catch (const Error&) {
    reportLine(report, number);
  }
}

// A reader of the rows of a table's common form many at a time, for the
// frames below: given the bytes from the start of a data line and the row of
// that line, it takes what it can of them as a line stream's onLines does
// (whole lines ending in LF or CR LF, of ASCII bytes, none longer than
// kLongestTableLine), putting each row in its place as convertRow would.
// NoRowsReader: a table read line by line alone.
struct NoRowsReader {};

// What a frame hands the line stream for its row reader, number being the
// frame's count of lines and piece, if any, the piece read; nothing for
// NoRowsReader.
template <class TakeRows, class... Piece>
LinesCallback rowsTaker(std::size_t& number, TakeRows& takeRows, Piece... piece) {
  if constexpr (std::is_same_v<TakeRows, NoRowsReader>) {
    return {};
  } else {
    return [&number, &takeRows, piece...](std::string_view bytes, std::size_t mostLines) {
      // The first line handed is line number + 1, so row number - 1.
      const LinesTaken taken = takeRows(bytes, mostLines, number - 1, piece...);
      number += taken.lines;
      return taken;
    };
  }
}

// The frame shared by the typed readers, over a file read a piece at a time
// (streamTextLines): the heading line to judgeHeading, every later line to
// convertRow(line, row) in file order, row counting the data lines from 0
// (takeTableLine), or the lines takeRows(bytes, mostLines, row) takes to
// it. The whole text is never held, and the failures of the file itself
// (missing, undecodable) are thrown.
template <class ConvertHeading, class ConvertRow, class TakeRows = NoRowsReader>
void forEachFileDataLine(const InputFile& file, LineReport* report, ConvertHeading convertHeading,
                         ConvertRow convertRow, TakeRows takeRows = {}) {
  std::size_t number = 0;
  streamTextLines(
      file,
      [&](std::string_view line) { takeTableLine(file.path, ++number, line, report, convertHeading, convertRow); },
      tableLineLimits(file.path, number, report), rowsTaker(number, takeRows));
}

// Below twice this size a table is read in one go: cutting it up would cost
// more than it saves.
inline constexpr std::uint64_t kTablePieceBytes = std::uint64_t{256} * 1024;

// A larger table gets a piece for about this many bytes (two at least): a
// smaller piece costs more than it saves, in its thread's start and in the
// rows it hands to another core. Measured on well tables of 2.3 MB: in nine
// pieces each, they took twice the CPU time of two pieces, and no less time.
inline constexpr std::uint64_t kBytesPerPiece = std::uint64_t{1} << 20;

// The number of pieces worth cutting the table at path into; 1 for a small
// one, or when only one core is to be had, or for a pipe or a device.
std::size_t tablePieces(const InputFile& file);

// The same frame for a table cut into pieces of whole lines (cutTextFile),
// converted side by side: setRows(count, firstRows) first, with the number
// of data lines and the first data row of each piece, then
// convertRow(line, row, piece) for each data line, row counting them from 0,
// in order within its piece and in any order across pieces (or
// takeRows(bytes, mostLines, row, piece) for the lines it takes). A run's
// failure is the first in file order, that of the lowest piece that fails;
// every byte of the file has been validated before any line is converted, as
// a whole read would.
template <class ConvertHeading, class SetRows, class ConvertRow, class TakeRows = NoRowsReader>
void forEachFileDataLineInPieces(const InputFile& file, std::size_t count, LineReport* report,
                                 ConvertHeading convertHeading, SetRows setRows, ConvertRow convertRow,
                                 TakeRows takeRows = {}) {
  const std::string& path = file.path;
  // Where a failure ends the reading, so does a line too long for any row.
  const bool readsOn = report != nullptr && report->readsOn();
  const std::vector<TextPiece> pieces = cutTextFile(file, count, readsOn ? SIZE_MAX : kLongestTableLine);
  std::size_t lines = 0;
  for (const TextPiece& piece : pieces) lines += piece.lines;
  try {
    std::vector<std::size_t> firstRows;
    // Line 1, the heading, is no row.
    for (const TextPiece& piece : pieces) firstRows.push_back(std::max<std::size_t>(piece.firstLine, 2) - 2);
    setRows(lines > 0 ? lines - 1 : 0, firstRows);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhileReading(path);
  }
  // A piece that fails stops the pieces after it, whose failures could not
  // be the first in file order: each stops at its next line.
  std::atomic<std::size_t> firstFailed{SIZE_MAX};
  const auto failures = runEachConcurrently(pieces.size(), [&](std::size_t p) {
    const auto stopped = [&] { return firstFailed.load(std::memory_order_relaxed) < p; };
    std::size_t number = pieces[p].firstLine - 1;
    const auto convertPieceRow = [&](CsvLine& line, std::size_t row) { convertRow(line, row, p); };
    LinesCallback takePieceRows = rowsTaker(number, takeRows, p);
    if (takePieceRows) {
      takePieceRows = [&stopped, take = std::move(takePieceRows)](std::string_view bytes, std::size_t mostLines) {
        return stopped() ? LinesTaken{} : take(bytes, mostLines);
      };
    }
    try {
      streamTextPieceLines(
          file, pieces[p],
          [&](std::string_view text) {
            if (stopped()) throw StopReading{Error(path + ": an earlier piece failed")};
            takeTableLine(path, ++number, text, report, convertHeading, convertPieceRow);
          },
          tableLineLimits(path, number, report), takePieceRows);
    } catch (...) {
      for (std::size_t first = firstFailed; p < first && !firstFailed.compare_exchange_weak(first, p);) {
      }
      throw;
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// How the frame below hands a table's rows to the row bodies of a reader.
// Read as a stream: every row in file order, each after those before it.
struct StreamedRows {};
// Read in pieces side by side: before any row, the number of data rows and
// the first row of each piece; then each row with its piece, the rows of a
// piece in order, into its place among those laid out.
struct RowsInPieces {
  std::size_t rows;
  const std::vector<std::size_t>& firstRows;
};
struct RowOfPiece {
  std::size_t piece;
};

// Whether a row body was handed a row of a table read as a stream.
template <class Place>
inline constexpr bool kStreamedRows = std::is_same_v<Place, StreamedRows>;

enum class TableReading { streamed, inPieces };

// The frame of the typed readers, which chooses once how a table is read:
// a large regular file in pieces on several threads (tablePieces,
// forEachFileDataLineInPieces), anything else (a small file, a pipe, a
// device) as a stream (forEachFileDataLine). layOut(StreamedRows{}) or
// layOut(RowsInPieces{...}) before any line is read; then the heading to
// convertHeading, each data line to convertRow(line, row, place) and the
// lines takeRows takes to takeRows(bytes, mostLines, row, place), place
// being a StreamedRows or a RowOfPiece: a body's code for each way is its
// own (kStreamedRows), so no row asks which it is. Returns the way taken.
template <class ConvertHeading, class LayOut, class ConvertRow, class TakeRows>
TableReading readTableLines(const InputFile& file, LineReport* report, ConvertHeading convertHeading, LayOut layOut,
                            ConvertRow convertRow, TakeRows takeRows) {
  if (const std::size_t pieces = tablePieces(file); pieces > 1) {
    forEachFileDataLineInPieces(
        file, pieces, report, convertHeading,
        [&](std::size_t rows, const std::vector<std::size_t>& firstRows) { layOut(RowsInPieces{rows, firstRows}); },
        [&](CsvLine& line, std::size_t row, std::size_t piece) { convertRow(line, row, RowOfPiece{piece}); },
        [&](std::string_view bytes, std::size_t mostLines, std::size_t row, std::size_t piece) {
          return takeRows(bytes, mostLines, row, RowOfPiece{piece});
        });
    return TableReading::inPieces;
  }
  layOut(StreamedRows{});
  forEachFileDataLine(
      file, report, convertHeading, [&](CsvLine& line, std::size_t row) { convertRow(line, row, StreamedRows{}); },
      [&](std::string_view bytes, std::size_t mostLines, std::size_t row) {
        return takeRows(bytes, mostLines, row, StreamedRows{});
      });
  return TableReading::streamed;
}
