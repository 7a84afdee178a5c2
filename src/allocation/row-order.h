#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/layer-props.h"

// Rows k with begin <= k < end of a table, one after another in the file,
// all of one cell.
struct CellRun {
  std::int64_t cell;
  std::size_t begin, end;
};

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
