#include "allocation/share-map.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "input/csv-table.h"
#include "input/layer-props.h"
#include "platform/error.h"

std::string shareKey(std::int64_t cell, std::int64_t layer) {
  return "c" + std::to_string(cell) + "l" + std::to_string(layer);
}

namespace {

// A positive decimal number without sign or leading zeros, as shareKey writes it.
bool takeCanonicalNumber(std::string_view& text, std::int64_t& number) {
  std::size_t length = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
  if (length == 0 || length > 19 || text[0] == '0') return false;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < length; ++i) value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  if (value > static_cast<std::uint64_t>(INT64_MAX)) return false;
  number = static_cast<std::int64_t>(value);
  text.remove_prefix(length);
  return true;
}

bool keyBefore(const ShareEntry& a, std::int64_t cell, std::int64_t layer) {
  return a.cell < cell || (a.cell == cell && a.layer < layer);
}

}  // namespace

std::optional<double> findShare(const TPropMap& map, std::string_view key) {
  std::int64_t cell, layer;
  if (!key.starts_with('c')) return std::nullopt;
  key.remove_prefix(1);
  if (!takeCanonicalNumber(key, cell) || !key.starts_with('l')) return std::nullopt;
  key.remove_prefix(1);
  if (!takeCanonicalNumber(key, layer) || !key.empty()) return std::nullopt;
  const auto it = std::lower_bound(map.entries.begin(), map.entries.end(), 0,
                                   [&](const ShareEntry& e, int) { return keyBefore(e, cell, layer); });
  if (it == map.entries.end() || it->cell != cell || it->layer != layer) return std::nullopt;
  return it->share;
}

TPropMap getTPropMap(const std::string& set, const std::string& model, const HkLayers& hkLayers) {
  const LayerProps table = readLayerProps(set, model);
  const std::string path = tableFileName(set, model);
  const std::size_t rows = table.cells.size();

  // Weighted conductivities, with every position checked before it is used;
  // comparing the numbers themselves against the sizes means no subtraction
  // can overflow, whatever the table holds.
  std::vector<double> weighted(rows);
  for (std::size_t k = 0; k < rows; ++k) {
    const std::int64_t layer = table.layers[k];
    const std::int64_t cell = table.cells[k];
    if (layer < 1 || static_cast<std::uint64_t>(layer) > hkLayers.size()) {
      throw Error(path + ":" + std::to_string(k + 2) + ": layer number " + std::to_string(layer) +
                  ": Index out of range: " + std::to_string(hkLayers.size()) + " conductivity arrays are loaded");
    }
    const std::vector<double>& array = hkLayers[static_cast<std::size_t>(layer - 1)];
    if (cell < 1 || static_cast<std::uint64_t>(cell) > array.size()) {
      throw Error(path + ":" + std::to_string(k + 2) + ": cell number " + std::to_string(cell) +
                  ": Index out of range: the conductivity array of layer " + std::to_string(layer) + " has " +
                  std::to_string(array.size()) + " values");
    }
    weighted[k] = array[static_cast<std::size_t>(cell - 1)] * table.factors[k];
  }

  // One running total per cell, added to in row order from 0.0: the same
  // additions in the same order as summing each cell's rows separately.
  std::unordered_map<std::int64_t, double> totals;
  totals.reserve(rows);
  for (std::size_t k = 0; k < rows; ++k) {
    const auto [it, fresh] = totals.try_emplace(table.cells[k], 0.0);
    it->second += weighted[k];
  }

  // Sorted by key, and by row within a key, so the last row of a key is the
  // last of its run.
  std::vector<std::size_t> order(rows);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (table.cells[a] != table.cells[b]) return table.cells[a] < table.cells[b];
    if (table.layers[a] != table.layers[b]) return table.layers[a] < table.layers[b];
    return a < b;
  });
  TPropMap map;
  map.entries.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t k = order[i];
    const bool lastOfKey = i + 1 == rows || table.cells[order[i + 1]] != table.cells[k] ||
                           table.layers[order[i + 1]] != table.layers[k];
    if (lastOfKey) map.entries.push_back({table.cells[k], table.layers[k], weighted[k] / totals.at(table.cells[k])});
  }
  return map;
}
