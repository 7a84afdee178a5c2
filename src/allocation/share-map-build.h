#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "allocation/row-order.h"
#include "allocation/share-map.h"
#include "allocation/weigh.h"
#include "input/hk-array.h"
#include "input/layer-props.h"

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
// Fails, before anything is computed, as checkPositions fails. It is
// weighRows, then sharesOf.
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

// The share map of weighed rows (weighRows), as getTPropMap gives it: the
// second step, for a run that reads the wells between the two.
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
