#include "allocation/weigh.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include "allocation/positions.h"
#include "platform/features.h"
#include "platform/parallel.h"

namespace {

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

}  // namespace

WeighedRows weighRows(LayerProps&& table, const std::vector<CellRun>& allRuns, const std::string& path,
                      const HkLayers& hkLayers, std::string_view layersHint) {
  checkPositions(table, path, hkLayers, nullptr, layersHint);
  WeighedRows weighed;
  weighed.store = std::move(table.rows.store);
  RowStore& rows = weighed.store;
  // In cell order, so that each layer's conductivities are walked forwards;
  // the parts side by side, each with cursors of its own.
  const std::span<const CellRun> runs(allRuns);
  const std::vector<std::size_t> bounds = partsOfRuns(runs, rows.size());
  runConcurrently(bounds.size() - 1, [&](std::size_t p) {
    ConductivityCursor conductivity{hkLayers, std::vector<std::size_t>(hkLayers.size(), ConductivityCursor::kUnset)};
    for (std::size_t i = bounds[p]; i < bounds[p + 1]; ++i) {
      constexpr std::size_t kAhead = 8;
      if (i + kAhead < runs.size()) PM_PREFETCH(rows.packed.data() + runs[i + kAhead].begin);
      for (std::size_t k = runs[i].begin; k < runs[i].end(); ++k) {
        const AllocationRow r{rows.cellOf(k), rows.layerOf(k), rows.packed[k].number};
        rows.packed[k].number = conductivity.of(r) * r.factor;
      }
    }
  });
  return weighed;
}
