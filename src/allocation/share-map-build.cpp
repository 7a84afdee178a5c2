#include "allocation/share-map-build.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include "input/inputs.h"
#include "platform/error.h"
#include "platform/features.h"
#include "platform/memory.h"
#include "platform/parallel.h"

namespace {

bool layerIsLoaded(std::int64_t layer, const HkLayers& hkLayers) {
  return layer >= 1 && static_cast<std::uint64_t>(layer) <= hkLayers.size();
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

// One row of a cell being worked on: its layer, its place in the file, its
// conductivity times its factor.
struct CellRow {
  std::int64_t layer;
  std::size_t row;
  double weighted;
};

// The end of the group of runs of one cell that starts at runs[first]. The
// runs visited a few groups later lie anywhere in the table: their rows are
// fetched ahead, since most of them are in no cache.
std::size_t groupEnd(std::span<const CellRun> runs, std::size_t first, const RowStore& rows) {
  constexpr std::size_t kAhead = 8;
  if (first + kAhead < runs.size()) PM_PREFETCH(rows.packed.data() + runs[first + kAhead].begin);
  std::size_t end = first + 1;
  while (end < runs.size() && runs[end].cell == runs[first].cell) ++end;
  return end;
}

// The rows of a group of runs, in file order (the runs of a group are
// sorted by their place in the file), each with its weighted conductivity.
void gatherCell(std::span<const CellRun> group, const WeighedRows& table, std::vector<CellRow>& rows) {
  rows.clear();
  for (const CellRun& run : group) {
    for (std::size_t k = run.begin; k < run.end(); ++k) {
      const WeighedRow r = table[k];
      rows.push_back({r.layer, k, r.weight});
    }
  }
}

bool layersAscend(const std::vector<CellRow>& rows) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].layer <= rows[i - 1].layer) return false;
  }
  return true;
}

void orderByLayer(std::vector<CellRow>& rows) {
  std::sort(rows.begin(), rows.end(), [](const CellRow& a, const CellRow& b) {
    return a.layer != b.layer ? a.layer < b.layer : a.row < b.row;
  });
}

// The entries of the cells of runs that wanted names (all when wanted is
// null), appended to out: each cell's total added up in file order, each
// layer's entry from the last of its rows. A cell no wanted key names is
// passed over, its conductivities never looked at, unless every cell is to
// be judged (found).
void sharesOfRuns(std::span<const CellRun> runs, const WeighedRows& table, const std::vector<ShareKey>* wanted,
                  std::vector<ShareEntry>& out, CellFindings* found) {
  std::size_t w = 0;
  if (runs.empty()) return;
  // At most one entry per wanted key of the runs' cells, or per row: reserved
  // for that, the entries never grow by copying.
  std::size_t most = 0;
  if (wanted != nullptr) {
    w = static_cast<std::size_t>(std::lower_bound(wanted->begin(), wanted->end(), ShareKey{runs[0].cell, INT64_MIN},
                                                  keyBefore) -
                                 wanted->begin());
    const auto after = std::upper_bound(wanted->begin() + static_cast<std::ptrdiff_t>(w), wanted->end(),
                                        ShareKey{runs.back().cell, INT64_MAX}, keyBefore);
    most = static_cast<std::size_t>(after - wanted->begin()) - w;
  } else {
    for (const CellRun& run : runs) most += run.rows;
  }
  out.reserve(out.size() + most);
  adviseHugePagesFor(out);
  std::vector<CellRow> rows;
  for (std::size_t g = 0; g < runs.size();) {
    const std::size_t end = groupEnd(runs, g, table.store);
    const std::int64_t cell = runs[g].cell;
    bool cellWanted = true;
    if (wanted != nullptr) {
      while (w < wanted->size() && (*wanted)[w].cell < cell) ++w;
      cellWanted = w < wanted->size() && (*wanted)[w].cell == cell;
      if (!cellWanted && found == nullptr) {
        g = end;
        continue;
      }
    }
    gatherCell(runs.subspan(g, end - g), table, rows);
    double total = 0.0;
    for (const CellRow& r : rows) total += r.weighted;
    // The rows are still in file order here: the first is the cell's first.
    if (found != nullptr && total == 0.0) found->zeroTotalRows.push_back(rows.front().row);
    const bool ascending = layersAscend(rows);
    if (!ascending && (cellWanted || found != nullptr)) {
      orderByLayer(rows);
      if (found != nullptr) appendRepeats(rows, found->repeatedRows);
    }
    if (!cellWanted) {
      g = end;
      continue;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i + 1 < rows.size() && rows[i + 1].layer == rows[i].layer) continue;
      if (wanted != nullptr) {
        while (w < wanted->size() && (*wanted)[w].cell == cell && (*wanted)[w].layer < rows[i].layer) ++w;
        if (w == wanted->size() || (*wanted)[w].cell != cell || (*wanted)[w].layer != rows[i].layer) continue;
      }
      out.push_back({cell, rows[i].layer, rows[i].weighted / total});
    }
    g = end;
  }
}

}  // namespace

// The layer is judged first, then the cell within that layer's array.
// Comparing the numbers themselves against the sizes means no subtraction
// can overflow, whatever the table holds.
bool liesInArrays(const AllocationRow& r, const HkLayers& hkLayers) {
  if (!layerIsLoaded(r.layer, hkLayers)) return false;
  const std::uint64_t cells = hkLayers[static_cast<std::size_t>(r.layer - 1)].valueCount;
  return r.cell >= 1 && static_cast<std::uint64_t>(r.cell) <= cells;
}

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

std::vector<ShareKey> keysLacking(const TPropMap& map, const std::vector<ShareKey>& wanted) {
  std::vector<ShareKey> lacking;
  auto at = map.entries.begin();
  for (const ShareKey& key : wanted) {
    while (at != map.entries.end() && keyBefore({at->cell, at->layer}, key)) ++at;
    if (at == map.entries.end() || at->cell != key.cell || at->layer != key.layer) lacking.push_back(key);
  }
  return lacking;
}

bool tableLists(const RowStore& rows, const std::vector<CellRun>& runs, const ShareKey& key) {
  auto run = std::lower_bound(runs.begin(), runs.end(), key.cell,
                              [](const CellRun& r, std::int64_t cell) { return r.cell < cell; });
  for (; run != runs.end() && run->cell == key.cell; ++run) {
    // A run's bits give its layers but where one lies past 31 or below 1.
    if ((run->layers & kOtherLayers) == 0) {
      if ((run->layers & layerBit(key.layer)) != 0) return true;
      continue;
    }
    for (std::size_t k = run->begin; k < run->end(); ++k) {
      if (rows.layerOf(k) == key.layer) return true;
    }
  }
  return false;
}

bool runsGiveTheirLayers(const std::vector<CellRun>& runs) {
  return std::none_of(runs.begin(), runs.end(), [](const CellRun& r) { return (r.layers & kOtherLayers) != 0; });
}

bool mapHolds(const TPropMap& map, const ShareKey& key) {
  return std::binary_search(map.entries.begin(), map.entries.end(), ShareEntry{key.cell, key.layer, 0.0},
                            [](const ShareEntry& a, const ShareEntry& b) {
                              return keyBefore({a.cell, a.layer}, {b.cell, b.layer});
                            });
}

namespace {

// The runs cut into up to coreCount() parts, each a whole number of cells,
// for rows rows: bounds[p] to bounds[p + 1] is part p.
std::vector<std::size_t> partsOfRuns(std::span<const CellRun> runs, std::size_t rows) {
  const std::size_t n = runs.size();
  const std::size_t parts = std::min<std::size_t>(coreCount(), rows / 65536 + 1);
  std::vector<std::size_t> bounds(parts + 1, n);
  bounds[0] = 0;
  for (std::size_t p = 1; p < parts; ++p) {
    std::size_t b = std::max(bounds[p - 1], n / parts * p);
    while (b > 0 && b < n && runs[b].cell == runs[b - 1].cell) ++b;
    bounds[p] = b;
  }
  return bounds;
}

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

TPropMap sharesOf(const WeighedRows& rows, const std::vector<CellRun>& allRuns, const std::vector<ShareKey>* wanted,
                  CellFindings* found) {
  // Parts of the runs on several threads; then the parts' entries are put
  // together in order.
  const std::span<const CellRun> runs(allRuns);
  const std::vector<std::size_t> bounds = partsOfRuns(runs, rows.size());
  const std::size_t parts = bounds.size() - 1;
  std::vector<std::vector<ShareEntry>> entries(parts);
  std::vector<CellFindings> foundInParts(found != nullptr ? parts : 0);
  runConcurrently(parts, [&](std::size_t p) {
    // Made in lists of the job's own, and moved into place once made: the
    // parts' lists lie side by side, and a list that grows there would pass
    // its neighbours' cache line from core to core with every entry.
    std::vector<ShareEntry> own;
    CellFindings foundHere;
    sharesOfRuns(runs.subspan(bounds[p], bounds[p + 1] - bounds[p]), rows, wanted, own,
                 found != nullptr ? &foundHere : nullptr);
    entries[p] = std::move(own);
    if (found != nullptr) foundInParts[p] = std::move(foundHere);
  });
  if (found != nullptr) {
    for (const CellFindings& part : foundInParts) {
      found->zeroTotalRows.insert(found->zeroTotalRows.end(), part.zeroTotalRows.begin(), part.zeroTotalRows.end());
      found->repeatedRows.insert(found->repeatedRows.end(), part.repeatedRows.begin(), part.repeatedRows.end());
    }
    std::sort(found->zeroTotalRows.begin(), found->zeroTotalRows.end());
  }
  TPropMap map;
  if (parts == 1) {
    map.entries = std::move(entries[0]);
    return map;
  }
  std::size_t total = 0;
  for (const auto& part : entries) total += part.size();
  map.entries.reserve(total);
  adviseHugePagesFor(map.entries);
  for (auto& part : entries) {
    map.entries.insert(map.entries.end(), part.begin(), part.end());
    std::vector<ShareEntry>().swap(part);
  }
  return map;
}

TPropMap getTPropMap(const LayerProps& table, const std::vector<CellRun>& runs, const std::string& path,
                     const HkLayers& hkLayers, const std::vector<ShareKey>* wanted, CellFindings* found,
                     std::string_view layersHint) {
  return sharesOf(weighRows(LayerProps(table), runs, path, hkLayers, layersHint), runs, wanted, found);
}
