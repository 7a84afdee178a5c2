#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input/csv-table.h"

// One data line of a layer allocation table, its numbers as written: whether
// the cell and the layer lie within the conductivity arrays is judged later.
struct AllocationRow {
  std::int64_t cell;
  std::int64_t layer;
  double factor;
};

// A layer allocation table: one row per data line, in file order (row k from
// line k + 2).
struct LayerProps {
  std::vector<AllocationRow> rows;
};

// Reads "input-quenrith-<set>-<model>.csv": cell number, allocation factor,
// layer number; later fields are ignored. The first failure in reading order
// (the earliest line, in it the lowest field) is thrown.
LayerProps readLayerProps(const std::string& set, const std::string& model);

// A check's reading of the table: the rows of the lines that convert, each
// line that fails going to onLineFailure with the message readLayerProps
// fails with for it. The failures of the file itself are thrown.
using LayerPropsCheck = TableCheck<LayerProps>;
LayerPropsCheck checkLayerProps(const std::string& set, const std::string& model,
                                const std::function<void(const std::string& message)>& onLineFailure);
