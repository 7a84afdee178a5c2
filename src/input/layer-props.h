#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/findings.h"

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

// Reads the layer allocation table at path: cell number, allocation factor,
// layer number; later fields are ignored. A line that fails goes to
// reportLine: for a run (no report, or one that does not read on) the first
// failure in reading order (the earliest line, in it the lowest field) is
// thrown; a check's report gets every one, and the row of a failing line is
// left as zeros. The failures of the file itself are thrown.
LayerProps readLayerProps(const std::string& path, LineReport* report = nullptr);
