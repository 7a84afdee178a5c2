#include "allocation/positions.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "input/inputs.h"
#include "platform/error.h"
#include "platform/memory.h"

namespace {

bool layerIsLoaded(std::int64_t layer, const HkLayers& hkLayers) {
  return layer >= 1 && static_cast<std::uint64_t>(layer) <= hkLayers.size();
}

// Whether the row's layer is one of hkLayers and its cell lies within that
// layer's array. The layer is judged first, then the cell within that
// layer's array. Comparing the numbers themselves against the sizes means no
// subtraction can overflow, whatever the table holds.
bool liesInArrays(const AllocationRow& r, const HkLayers& hkLayers) {
  if (!layerIsLoaded(r.layer, hkLayers)) return false;
  const std::uint64_t cells = hkLayers[static_cast<std::size_t>(r.layer - 1)].valueCount;
  return r.cell >= 1 && static_cast<std::uint64_t>(r.cell) <= cells;
}

// The failure of a row outside the arrays, number being its line in the file
// at path.
std::string positionFailure(const AllocationRow& r, std::size_t number, const std::string& path,
                            const HkLayers& hkLayers, std::string_view layersHint) {
  const std::string line = lineWhere(path, number);
  if (!layerIsLoaded(r.layer, hkLayers)) {
    std::string failure = line + "layer number " + std::to_string(r.layer) + ": Index out of range: " +
                          std::to_string(hkLayers.size()) + " conductivity arrays are loaded";
    if (r.layer > 0) failure += layersHint;
    return failure;
  }
  const std::uint64_t values = hkLayers[static_cast<std::size_t>(r.layer - 1)].valueCount;
  return line + "cell number " + std::to_string(r.cell) + ": Index out of range: the conductivity array of layer " +
         std::to_string(r.layer) + " has " + std::to_string(values) + " values" +
         (values == 0 ? ": its file holds one line, which is always taken as the heading" : "");
}

}  // namespace

void checkPositions(const LayerProps& table, const std::string& path, const HkLayers& hkLayers,
                    PositionCheck* check, std::string_view layersHint) {
  std::size_t failed = 0;  // the next of check->failedRows
  for (std::size_t k = 0; k < table.rows.size(); ++k) {
    const AllocationRow& r = table.rows[k];
    if (check == nullptr) {
      if (!liesInArrays(r, hkLayers)) throw Error(positionFailure(r, lineOfRow(k), path, hkLayers, layersHint));
      continue;
    }
    while (failed < check->failedRows.size() && check->failedRows[failed] < k) ++failed;
    if (failed < check->failedRows.size() && check->failedRows[failed] == k) continue;
    if (layerIsLoaded(r.layer, hkLayers) && !check->arrayWhole[static_cast<std::size_t>(r.layer - 1)]) {
      ++check->notJudged;
      check->layersNotJudged.resize(hkLayers.size());
      check->layersNotJudged[static_cast<std::size_t>(r.layer - 1)] = true;
      continue;
    }
    if (!liesInArrays(r, hkLayers)) {
      ++check->outside;
      recordFinding(*check->findings, {check->input, Pass::positions, lineOfRow(k)},
                    positionFailure(r, lineOfRow(k), path, hkLayers, layersHint));
    }
  }
}

namespace {

// Calls onCell(position, bits, otherLayers) for every cell from 1 of the
// tables, in ascending order, the tables' runs merged by cell: bits are the
// layers of all the cell's rows as their runs give them (layerBit), and
// otherLayers(f) calls f(layer) for every row of the cell's runs that hold a
// layer past 31 or below 1 (kOtherLayers), in file order within each table.
template <class OnCell>
void forEachCellOfTables(std::span<const TableInCellOrder> tables, OnCell&& onCell) {
  std::vector<std::size_t> at(tables.size(), 0), from(tables.size(), 0);
  for (;;) {
    std::int64_t cell = 0;
    bool any = false;
    for (std::size_t t = 0; t < tables.size(); ++t) {
      if (at[t] == tables[t].runs->size()) continue;
      const std::int64_t next = (*tables[t].runs)[at[t]].cell;
      if (!any || next < cell) cell = next;
      any = true;
    }
    if (!any) return;
    std::uint32_t bits = 0;
    for (std::size_t t = 0; t < tables.size(); ++t) {
      const std::vector<CellRun>& runs = *tables[t].runs;
      for (from[t] = at[t]; at[t] < runs.size() && runs[at[t]].cell == cell; ++at[t]) bits |= runs[at[t]].layers;
    }
    if (cell < 1) continue;
    const auto otherLayers = [&](auto&& f) {
      for (std::size_t t = 0; t < tables.size(); ++t) {
        const std::vector<CellRun>& runs = *tables[t].runs;
        for (std::size_t r = from[t]; r < at[t]; ++r) {
          if ((runs[r].layers & kOtherLayers) == 0) continue;
          for (std::size_t k = runs[r].begin; k < runs[r].end(); ++k) f(tables[t].table->rows.store.layerOf(k));
        }
      }
    };
    onCell(static_cast<std::uint64_t>(cell - 1), bits, otherLayers);
  }
}

// Calls add(layer - 1) once for each layer from 1 to layers of the cell:
// those of its bits within wanted (bitsUpTo), then those only its rows give.
template <class OtherLayers, class Add>
void forEachLayerOfCell(std::uint32_t bits, std::uint32_t wanted, std::int64_t layers, const OtherLayers& otherLayers,
                        Add&& add) {
  const std::uint32_t kept = bits & wanted;
  for (std::uint32_t b = kept; b != 0; b &= b - 1) add(static_cast<std::size_t>(std::countr_zero(b)));
  if ((bits & kOtherLayers) == 0) return;
  std::vector<std::int64_t> seen;  // the layers past 31 told already: few
  otherLayers([&](std::int64_t layer) {
    if (layer <= 31 || layer > layers) return;  // below 1, or one of the bits
    if (std::find(seen.begin(), seen.end(), layer) != seen.end()) return;
    seen.push_back(layer);
    add(static_cast<std::size_t>(layer - 1));
  });
}

// The layers 1 to min(layers, 31) as the bits of layerBit.
std::uint32_t bitsUpTo(std::int64_t layers) {
  if (layers >= 31) return ~kOtherLayers;
  return layers < 1 ? 0 : (std::uint32_t{1} << layers) - 1;
}

}  // namespace

std::vector<std::vector<std::uint64_t>> conductivitiesNeeded(std::span<const TableInCellOrder> tables,
                                                             std::int64_t layers) {
  const std::uint32_t wanted = bitsUpTo(layers);
  // Counted first, each layer's list is reserved to its size: it never grows
  // by copying, and holds no more than it needs (which a limit on address
  // space would count).
  std::vector<std::size_t> counts;
  forEachCellOfTables(tables, [&](std::uint64_t, std::uint32_t bits, const auto& otherLayers) {
    forEachLayerOfCell(bits, wanted, layers, otherLayers, [&](std::size_t li) {
      if (li >= counts.size()) counts.resize(li + 1, 0);
      ++counts[li];
    });
  });
  std::vector<std::vector<std::uint64_t>> needed(counts.size());
  for (std::size_t li = 0; li < counts.size(); ++li) {
    needed[li].reserve(counts[li]);
    adviseHugePagesFor(needed[li]);
  }
  forEachCellOfTables(tables, [&](std::uint64_t position, std::uint32_t bits, const auto& otherLayers) {
    forEachLayerOfCell(bits, wanted, layers, otherLayers, [&](std::size_t li) { needed[li].push_back(position); });
  });
  return needed;
}
