#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "allocation/row-order.h"
#include "input/hk-array.h"
#include "input/layer-props.h"

// The first step of building a share map (sharesOf is the second), apart
// for a run that reads the wells between them and so never holds the
// conductivities and the wells at once.

// A row of an allocation table weighed: its conductivity times its
// allocation factor.
struct WeighedRow {
  std::int64_t cell;
  std::int64_t layer;
  double weight;
};
using WeighedRows = PackedRows<WeighedRow>;

// Each row of the table weighed, in the table's own memory (the factors are
// used up), the conductivities taken from hkLayers, which keeps every one
// the table needs (conductivitiesNeeded); fails, before anything is weighed,
// as checkPositions fails.
WeighedRows weighRows(LayerProps&& table, const std::vector<CellRun>& runs, const std::string& path,
                      const HkLayers& hkLayers, std::string_view layersHint = {});
