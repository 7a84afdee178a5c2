#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "allocation/row-order.h"
#include "input/hk-array.h"
#include "input/layer-props.h"
#include "platform/findings.h"

// Where the rows of allocation tables lie in the conductivity arrays: the
// positions the arrays must keep for them, and the rows that lie outside.

// An allocation table with its rows in cell order (its runsByCell).
struct TableInCellOrder {
  const LayerProps* table;
  const std::vector<CellRun>* runs;
};

// The positions, from 0, that the tables' shares need of each layer's array
// (layer L at L - 1, for the layers 1 to layers): the cell of every row whose
// layer lies in that range and whose cell is at least 1, of any of the
// tables, each layer's list ascending and each position in it once.
std::vector<std::vector<std::uint64_t>> conductivitiesNeeded(std::span<const TableInCellOrder> tables,
                                                             std::int64_t layers);

// A check's judging of the positions: every row outside the arrays told to
// findings, but for the rows whose lines failed and those of layers whose
// arrays could not be read whole (their sizes are not known), which are
// counted as not judged.
struct PositionCheck {
  Findings* findings = nullptr;
  std::size_t input = 0;
  std::vector<std::size_t> failedRows;  // ascending
  std::vector<bool> arrayWhole;         // per layer of hkLayers
  std::size_t outside = 0;              // rows told of, outside the arrays
  std::size_t notJudged = 0;            // rows passed over for their layer's array
  std::vector<bool> layersNotJudged;    // per layer of hkLayers: some row of it passed over
};

// Where the table's rows lie in the arrays. A run (no check) fails on the
// first row in file order whose layer is none of hkLayers or whose cell lies
// outside its layer's array; path names the table, and layersHint follows
// the failure of a layer past the arrays (what the caller knows of the
// arrays beyond them).
void checkPositions(const LayerProps& table, const std::string& path, const HkLayers& hkLayers,
                    PositionCheck* check = nullptr, std::string_view layersHint = {});
