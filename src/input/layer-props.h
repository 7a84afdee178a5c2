#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A layer allocation table: one entry per data line in every column, in file
// order (entry k comes from line k + 2).
struct LayerProps {
  std::vector<std::int64_t> cells;
  std::vector<double> factors;
  std::vector<std::int64_t> layers;
};

// Reads "input-quenrith-<set>-<model>.csv": cell number, allocation factor,
// layer number; later fields are ignored.
LayerProps readLayerProps(const std::string& set, const std::string& model);
