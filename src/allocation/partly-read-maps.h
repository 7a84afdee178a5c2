#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "allocation/share-map.h"
#include "input/hk-array.h"
#include "input/layer-props.h"

// Share maps of an allocation table that a check could read only in part:
// some of its lines failed, or some of its rows' positions could not be
// judged. A run never has such a table: its first failure ends the run.

// The keys of the table's rows that wanted names (sorted, each once), with no
// share (0.0): all the lookups of the wells need of a map whose
// conductivities could not all be judged.
TPropMap keysOnlyMap(const LayerProps& table, const std::vector<ShareKey>& wanted);

// The first row of each cell whose total is zero, ascending, of the rows that
// read (the table without failedRows, ascending), as a run's map finds them.
std::vector<std::size_t> zeroTotalsOfRowsRead(const LayerProps& table, const std::vector<std::size_t>& failedRows,
                                              const std::string& path, const HkLayers& hkLayers);
