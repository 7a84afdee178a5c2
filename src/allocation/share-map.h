#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/hk-array.h"

// One share of a map: the part of cell's pumping that falls into layer.
struct ShareEntry {
  std::int64_t cell;
  std::int64_t layer;
  double share;
};

// Shares by share key "c<cell>l<layer>". The entries are kept sorted by cell
// and layer, one per key, which holds a regional table in a third of the
// memory a hash map of texts would take. Cells and layers are always >= 1.
struct TPropMap {
  std::vector<ShareEntry> entries;
};

// "c<cell>l<layer>" in plain decimal.
std::string shareKey(std::int64_t cell, std::int64_t layer);

// The share stored under key, or nothing. A key matches only in its one
// canonical spelling: "c012l3" or "c+12l3" is no key of any map.
std::optional<double> findShare(const TPropMap& map, std::string_view key);

// The share map of one allocation set, read from
// "input-quenrith-<set>-<model>.csv". Each row's share is its conductivity
// times its factor, divided by the total of all such products of its cell
// (summed in row order from 0.0); a zero total gives NaN or an infinity. When
// rows repeat a cell and layer, all count towards the total and the last one
// decides the share.
TPropMap getTPropMap(const std::string& set, const std::string& model, const HkLayers& hkLayers);

// getTPropMap in two steps, so that the table can be read while the
// conductivity arrays still are: readAllocationRows reads, converts and
// sorts the table for a model of that many layers, keeping any failure;
// shareMapFromRows, given those layers' arrays, throws the failure that
// getTPropMap would throw, or gives the same map.
struct AllocationRows {
  static constexpr std::uint64_t kNoRow = UINT64_MAX;
  std::string set, model;
  std::int64_t layers = 0;
  bool deferred = false;          // so many layers that the table is read by shareMapFromRows
  std::vector<ShareEntry> rows;   // sorted; each layer holds its row's position in the low bits
  std::exception_ptr failure;     // the table could not be read or converted
  std::uint64_t badRow = kNoRow;  // position of the first row with a layer or cell out of range, if any
  std::int64_t badCell = 0, badLayer = 0;
};
AllocationRows readAllocationRows(const std::string& set, const std::string& model, std::int64_t layers);
TPropMap shareMapFromRows(AllocationRows&& table, const HkLayers& hkLayers);
