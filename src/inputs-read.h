#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/inputs.h"
#include "platform/findings.h"

// What the passes of a run found out about each input as they read it, in
// every mode: the likely-mistake judgments read it (a strict run's and a
// check's), and a check's report.

struct ArrayRead {
  LineReport lines;          // its failing lines (a check's), its heading line
  bool read = false;         // it was read, no failure of the file as a whole
  bool passedOver = false;   // a check's: a pipe or a device, not read
  std::uint64_t values = 0;  // the values read

  // Read, and no line of it failed: its size is known.
  bool whole() const { return read && lines.failedLines.empty(); }
};

struct TableRead {
  LineReport lines;        // its failing lines (a check's), its heading line
  bool read = false;       // it was read, no failure of the file as a whole
  std::size_t rows = 0;    // its rows that read
};

// Of an allocation table: the rows that repeat the cell and layer of an
// earlier row, each with the nearest such earlier row, and the cells whose
// totals are zero, each at its first row.
struct RepeatedRow {
  std::size_t row, before;
  std::int64_t cell, layer;
};
struct ZeroTotal {
  std::size_t row;
  std::int64_t cell;
};
struct AllocationRead {
  std::vector<RepeatedRow> repeatedRows;  // in the order of the cells
  std::vector<ZeroTotal> zeroTotals;      // ascending
  // A check's: the rows whose positions were not judged, as their layer's
  // array could not be read whole, and those layers (per layer, from 1).
  std::size_t positionsNotJudged = 0;
  std::vector<bool> layersNotJudged;
};

struct InputsRead {
  std::vector<ArrayRead> arrays;        // per layer looked at, layer L at L - 1
  std::int64_t layersLookedAt = 0;      // a check's: below NLAYERS after too many unreadable arrays
  std::size_t unreadableArrays = 0;     // a check's
  TableRead tables[kTables];            // by Table
  AllocationRead allocation[2];         // the irrigation and the domestic table
};

// The rows of a table whose lines failed, ascending.
std::vector<std::size_t> failedRowsOf(const LineReport& report);

// Of a table of `rows` rows, those that read.
std::size_t rowsRead(std::size_t rows, const std::vector<std::size_t>& failedRows);
