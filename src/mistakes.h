#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "allocation/row-order.h"
#include "input/cell-props.h"
#include "input/inputs.h"
#include "platform/findings.h"

// What a run takes but is most likely a modeller's mistake, judged alike for
// a check, which warns of it, and for a strict run, which refuses it. Each
// judgment tells doubts of every case it finds, at the input, pass and line
// where it belongs in the run's order; rows of lines that failed (ascending)
// are passed over.

// An array's heading line (of the report its reader filled in) that reads
// entirely as numbers: line 1 of data, most likely, that is dropped.
void doubtArrayHeading(const Doubts& doubts, const LineReport& report, const std::string& path);

// A table's first line that reads as a data row.
void doubtTableHeading(const Doubts& doubts, const LineReport& report, const std::string& path);

// Arrays whose number of values differs from layer 1's: values[L - 1] that of
// layer L, judged where whole[L - 1] (read, and no line of it failed).
void doubtArraySizes(const Doubts& doubts, const Inputs& inputs, std::span<const std::uint64_t> values,
                     std::span<const unsigned char> whole);

// The rows of an allocation table that repeat the cell and layer of an
// earlier row, each with the nearest such earlier row: as getTPropMap finds
// them, for a table whose map cannot be built.
std::vector<std::pair<std::size_t, std::size_t>> repeatedRowsOf(const RowStore& rows, const std::vector<CellRun>& runs,
                                                                const std::vector<std::size_t>& failedRows);

// Rows of an allocation table that repeat a cell and layer (repeats, as
// repeatedRowsOf gives them), each naming the row before it.
void doubtRepeatedRows(const Doubts& doubts, const RowStore& rows,
                       const std::vector<std::pair<std::size_t, std::size_t>>& repeats, Table table,
                       const std::string& path);

// Cells whose conductivities times factors add up to zero, each named at its
// first row (zeroTotalRows, ascending, from getTPropMap).
void doubtZeroTotals(const Doubts& doubts, const RowStore& rows, const std::vector<std::size_t>& zeroTotalRows,
                     Table table, const std::string& path);

// The wells of both tables that were read (a null table was not): a use that
// is nearly "irrigation", a name with white space at its start or end, and
// names that differ from an earlier one only in upper and lower case.
struct WellsRead {
  const CellProps* tables[2] = {nullptr, nullptr};  // the irr and the semi table
  std::vector<std::size_t> failedRows[2];
};
void doubtWellTexts(const Doubts& doubts, const Inputs& inputs, const WellsRead& wells);
