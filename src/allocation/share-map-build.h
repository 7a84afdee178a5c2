#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "allocation/row-order.h"
#include "allocation/share-map.h"
#include "input/hk-array.h"
#include "input/layer-props.h"
#include "platform/findings.h"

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

// Whether the row's layer is one of hkLayers and its cell lies within that
// layer's array; for a row that does not, the failure getTPropMap gives for
// it, number being its line in the file at path.
bool liesInArrays(const AllocationRow& row, const HkLayers& hkLayers);
std::string positionFailure(const AllocationRow& row, std::size_t number, const std::string& path,
                            const HkLayers& hkLayers, std::string_view layersHint = {});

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
// outside its layer's array, with positionFailure; path names the table, and
// layersHint follows the failure of a layer past the arrays (what the caller
// knows of the arrays beyond them).
void checkPositions(const LayerProps& table, const std::string& path, const HkLayers& hkLayers,
                    PositionCheck* check = nullptr, std::string_view layersHint = {});

// The share map of an allocation table, visited in the cell order of runs
// (its runsByCell), the conductivities taken from hkLayers, which keeps every
// one the table needs. Each row's share is its conductivity times its factor,
// divided by the total of all such products of its cell, added up in file
// order from 0.0 (a zero total gives NaN or an infinity); when rows repeat a
// cell and layer, all count towards the total and the last one in the file
// decides the share.
//
// The map holds the shares of the keys in wanted (sorted by cell and layer,
// as keysOf gives them) that the table has, or of every key the table
// has when wanted is null.
//
// With found, every cell is judged, wanted or not (see CellFindings).
//
// Fails, before anything is computed, as checkPositions fails.
struct CellFindings {
  // The first row (in file order) of each cell whose total is zero,
  // ascending: the cells whose multipliers come out NaN or infinite.
  std::vector<std::size_t> zeroTotalRows;
  // Each row that repeats the cell and layer of an earlier one, with the
  // nearest such earlier row, in the order of the cells.
  std::vector<std::pair<std::size_t, std::size_t>> repeatedRows;
};
TPropMap getTPropMap(const LayerProps& table, const std::vector<CellRun>& runs, const std::string& path,
                     const HkLayers& hkLayers, const std::vector<ShareKey>* wanted, CellFindings* found = nullptr,
                     std::string_view layersHint = {});

// getTPropMap in its two steps, for a run that reads the wells between them
// and so never holds the conductivities and the wells at once.
//
// A row of an allocation table weighed: its conductivity times its
// allocation factor.
struct WeighedRow {
  std::int64_t cell;
  std::int64_t layer;
  double weight;
};
using WeighedRows = PackedRows<WeighedRow>;

// Each row of the table weighed, in the table's own memory (the factors are
// used up); fails, before anything is weighed, as checkPositions fails.
WeighedRows weighRows(LayerProps&& table, const std::vector<CellRun>& runs, const std::string& path,
                      const HkLayers& hkLayers, std::string_view layersHint = {});

// The share map of weighed rows, as getTPropMap gives it.
TPropMap sharesOf(const WeighedRows& rows, const std::vector<CellRun>& runs, const std::vector<ShareKey>* wanted,
                  CellFindings* found = nullptr);

// The keys of wanted (sorted, each once) that map lacks: those whose wells
// fail. Nearly always there is none.
std::vector<ShareKey> keysLacking(const TPropMap& map, const std::vector<ShareKey>& wanted);

// Whether a row of the table (its rows and their runsByCell) has the key's
// cell and layer. The rows are looked at only where runsGiveTheirLayers is
// false: where it is true, they may be gone.
bool tableLists(const RowStore& rows, const std::vector<CellRun>& runs, const ShareKey& key);
bool runsGiveTheirLayers(const std::vector<CellRun>& runs);

// Whether the map holds the key.
bool mapHolds(const TPropMap& map, const ShareKey& key);
