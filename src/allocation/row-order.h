#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "input/layer-props.h"

// Rows k with begin <= k < end() of a table, one after another in the file,
// all of one cell: at most kMostRunRows of them (a longer stretch of one
// cell is cut into several runs), so that a run takes 24 bytes.
struct CellRun {
  std::int64_t cell;
  std::size_t begin;
  std::uint32_t rows;
  // The layers of its rows (layerBit): what the run needs of each layer's
  // array is known without a look at the rows, which in cell order lie
  // anywhere in the table.
  std::uint32_t layers = 0;

  std::size_t end() const { return begin + rows; }
};
inline constexpr std::uint32_t kMostRunRows = UINT32_MAX;

// Layer L from 1 to 31 as bit L - 1; any other layer as the top bit, which
// says: look at the rows.
inline constexpr std::uint32_t kOtherLayers = std::uint32_t{1} << 31;
inline std::uint32_t layerBit(std::int64_t layer) {
  return layer >= 1 && layer <= 31 ? std::uint32_t{1} << (layer - 1) : kOtherLayers;
}

// The table's rows in cell order without moving them: its runs of rows of one
// cell, sorted by cell and then by place in the file. A table written cell by
// cell has one run per cell; the rows of a cell spread through the file give
// neighbouring runs of that cell.
std::vector<CellRun> runsByCell(const LayerProps& table);

// An allocation table and the order of its rows by cell.
struct AllocationTable {
  LayerProps table;
  std::vector<CellRun> runs;
};

// What makes a repeat, for the rows of one cell ordered by layer and then by
// place in the file (each with .layer and .row): every row whose layer is
// that of the row before it, appended with that row.
template <class CellRows>
void appendRepeats(const CellRows& rows, std::vector<std::pair<std::size_t, std::size_t>>& repeats) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].layer == rows[i - 1].layer) repeats.emplace_back(rows[i].row, rows[i - 1].row);
  }
}

// The rows of a table (its rows and their runsByCell) that repeat the cell
// and layer of an earlier row, each with the nearest such earlier row, in the
// order of the cells; the rows in failedRows (ascending) are passed over. A
// share map finds the same as it is built (CellFindings).
std::vector<std::pair<std::size_t, std::size_t>> repeatedRowsOf(const RowStore& rows, const std::vector<CellRun>& runs,
                                                                const std::vector<std::size_t>& failedRows);
