#include "allocation/share-map-build.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <span>
#include <utility>

#include "platform/error.h"
#include "platform/parallel.h"

namespace {

bool layerIsLoaded(std::int64_t layer, const HkLayers& hkLayers) {
  return layer >= 1 && static_cast<std::uint64_t>(layer) <= hkLayers.size();
}

// The failure of the first row, in file order, that lies outside the arrays:
// the layer is judged first, then the cell within that layer's array.
// Comparing the numbers themselves against the sizes means no subtraction
// can overflow, whatever the table holds.
void checkPositions(const LayerProps& table, const std::string& path, const HkLayers& hkLayers) {
  const AllocationRow* bad = nullptr;
  for (const AllocationRow& r : table.rows) {
    const bool outside = !layerIsLoaded(r.layer, hkLayers) || r.cell < 1 ||
                         static_cast<std::uint64_t>(r.cell) > hkLayers[static_cast<std::size_t>(r.layer - 1)].valueCount;
    if (outside && (bad == nullptr || r.position < bad->position)) bad = &r;
  }
  if (bad == nullptr) return;
  const std::string line = path + ":" + std::to_string(bad->position + 2) + ": ";
  if (!layerIsLoaded(bad->layer, hkLayers)) {
    throw Error(line + "layer number " + std::to_string(bad->layer) + ": Index out of range: " +
                std::to_string(hkLayers.size()) + " conductivity arrays are loaded");
  }
  throw Error(line + "cell number " + std::to_string(bad->cell) +
              ": Index out of range: the conductivity array of layer " + std::to_string(bad->layer) + " has " +
              std::to_string(hkLayers[static_cast<std::size_t>(bad->layer - 1)].valueCount) + " values");
}

// The conductivity of each row, for rows visited in cell order: one cursor
// per layer walks that layer's kept positions forwards, so a lookup is a step
// or two of a merge, never a search (but for the first in each layer).
struct ConductivityCursor {
  const HkLayers& hkLayers;
  std::vector<std::size_t> at;  // per layer; kUnset until first used

  static constexpr std::size_t kUnset = std::numeric_limits<std::size_t>::max();

  double of(const AllocationRow& r) {
    const auto li = static_cast<std::size_t>(r.layer - 1);
    const HkArray& array = hkLayers[li];
    const auto position = static_cast<std::uint64_t>(r.cell - 1);
    std::size_t& i = at[li];
    if (i == kUnset) {
      i = static_cast<std::size_t>(std::lower_bound(array.positions.begin(), array.positions.end(), position) -
                                   array.positions.begin());
    }
    while (array.positions[i] < position) ++i;
    return array.values[i];
  }
};

bool sameKey(const AllocationRow& a, const AllocationRow& b) { return a.cell == b.cell && a.layer == b.layer; }

std::size_t keysIn(std::span<const AllocationRow> rows) {
  std::size_t keys = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) keys += i + 1 == rows.size() || !sameKey(rows[i], rows[i + 1]);
  return keys;
}

// The entries of whole cells' runs of rows, written from out onwards. A run
// is in layer order; its total is added up in file order (the run's weighted
// conductivities are put in that order first), and each layer's entry comes
// from the last of its rows.
void sharesOfRuns(std::span<const AllocationRow> rows, const HkLayers& hkLayers, ShareEntry* out) {
  ConductivityCursor conductivity{hkLayers, std::vector<std::size_t>(hkLayers.size(), ConductivityCursor::kUnset)};
  std::vector<double> weighted;
  std::vector<std::pair<std::uint64_t, double>> inFileOrder;
  for (std::size_t start = 0; start < rows.size();) {
    std::size_t end = start;
    weighted.clear();
    for (; end < rows.size() && rows[end].cell == rows[start].cell; ++end) {
      weighted.push_back(conductivity.of(rows[end]) * rows[end].factor);
    }
    double total = 0.0;
    if (end - start == 1) {
      total += weighted[0];
    } else {
      inFileOrder.clear();
      for (std::size_t i = start; i < end; ++i) inFileOrder.emplace_back(rows[i].position, weighted[i - start]);
      std::sort(inFileOrder.begin(), inFileOrder.end());
      for (const auto& w : inFileOrder) total += w.second;
    }
    for (std::size_t i = start; i < end; ++i) {
      if (i + 1 < end && rows[i + 1].layer == rows[i].layer) continue;
      *out++ = {rows[i].cell, rows[i].layer, weighted[i - start] / total};
    }
    start = end;
  }
}

}  // namespace

std::vector<std::vector<std::uint64_t>> conductivitiesNeeded(const std::vector<const LayerProps*>& tables,
                                                             std::int64_t layers) {
  std::vector<std::vector<std::uint64_t>> needed;
  std::vector<std::vector<std::uint64_t>> ofTable;
  for (const LayerProps* table : tables) {
    ofTable.assign(needed.size(), {});
    for (const AllocationRow& r : table->rows) {
      if (r.layer < 1 || r.layer > layers || r.cell < 1) continue;
      const auto li = static_cast<std::size_t>(r.layer - 1);
      if (li >= ofTable.size()) ofTable.resize(li + 1);
      const auto position = static_cast<std::uint64_t>(r.cell - 1);
      if (ofTable[li].empty() || ofTable[li].back() != position) ofTable[li].push_back(position);
    }
    if (needed.size() < ofTable.size()) needed.resize(ofTable.size());
    for (std::size_t li = 0; li < ofTable.size(); ++li) {
      if (ofTable[li].empty()) continue;
      std::vector<std::uint64_t> both;
      both.reserve(needed[li].size() + ofTable[li].size());
      std::set_union(needed[li].begin(), needed[li].end(), ofTable[li].begin(), ofTable[li].end(),
                     std::back_inserter(both));
      needed[li] = std::move(both);
    }
  }
  return needed;
}

TPropMap getTPropMap(const LayerProps& table, const std::string& path, const HkLayers& hkLayers) {
  checkPositions(table, path, hkLayers);

  // Parts of the rows, each a whole number of cells, on several threads;
  // each part's entries go straight to their place in the map.
  const std::span<const AllocationRow> rows(table.rows);
  const std::size_t n = rows.size();
  const std::size_t parts = std::min<std::size_t>(coreCount(), n / 65536 + 1);
  std::vector<std::size_t> bounds(parts + 1, n);
  bounds[0] = 0;
  for (std::size_t p = 1; p < parts; ++p) {
    std::size_t b = std::max(bounds[p - 1], n / parts * p);
    while (b > 0 && b < n && rows[b].cell == rows[b - 1].cell) ++b;
    bounds[p] = b;
  }
  std::vector<std::size_t> firstEntry(parts + 1, 0);
  runConcurrently(parts, [&](std::size_t p) {
    firstEntry[p + 1] = keysIn(rows.subspan(bounds[p], bounds[p + 1] - bounds[p]));
  });
  for (std::size_t p = 0; p < parts; ++p) firstEntry[p + 1] += firstEntry[p];
  TPropMap map;
  map.entries.resize(firstEntry[parts]);
  runConcurrently(parts, [&](std::size_t p) {
    sharesOfRuns(rows.subspan(bounds[p], bounds[p + 1] - bounds[p]), hkLayers, map.entries.data() + firstEntry[p]);
  });
  return map;
}
