#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "allocation/row-order.h"
#include "allocation/share-map.h"
#include "input/hk-array.h"
#include "input/layer-props.h"

// Share maps of small allocation tables, built as a run builds them, for the
// tests of the building's steps.

inline const std::string kTable = "input-quenrith-rep_well_irr-valley.csv";

using Arrays = std::vector<std::vector<double>>;

// Conductivity arrays as a test gives them: each layer's length, and the
// value of any cell, so that a table of far apart cells needs no huge array.
struct Grid {
  std::vector<std::uint64_t> lengths;
  std::function<double(std::int64_t cell, std::int64_t layer)> value;
};

Grid gridOf(const Arrays& arrays);

// The conductivities of grid that the table needs, kept as a run keeps them.
HkLayers keptConductivities(const LayerProps& table, const std::vector<CellRun>& runs, const Grid& grid);

// The map of the table's rows as the run builds it: the table read and put in
// cell order, the needed conductivities kept of each layer, then the shares.
TPropMap mapOf(const std::string& rows, const Grid& grid, const std::vector<ShareKey>* wanted = nullptr);
TPropMap mapOf(const std::string& rows, const Arrays& arrays, const std::vector<ShareKey>* wanted = nullptr);

// The failure of building the map of rows.
std::string mapFailure(const std::string& rows, const Arrays& arrays);
