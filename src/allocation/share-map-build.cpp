#include "allocation/share-map-build.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "platform/features.h"
#include "platform/memory.h"
#include "platform/parallel.h"

namespace {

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

// Where the wanted keys of the runs' cells begin (0 when every key is
// wanted), and the most entries the runs can give: one per wanted key of
// their cells, or one per row.
struct EntriesOfRuns {
  std::size_t firstWanted = 0;
  std::size_t most = 0;
};
EntriesOfRuns entriesOfRuns(std::span<const CellRun> runs, const std::vector<ShareKey>* wanted) {
  EntriesOfRuns entries;
  if (wanted == nullptr) {
    for (const CellRun& run : runs) entries.most += run.rows;
    return entries;
  }
  entries.firstWanted = static_cast<std::size_t>(
      std::lower_bound(wanted->begin(), wanted->end(), ShareKey{runs[0].cell, INT64_MIN}, keyBefore) -
      wanted->begin());
  const auto after = std::upper_bound(wanted->begin() + static_cast<std::ptrdiff_t>(entries.firstWanted),
                                      wanted->end(), ShareKey{runs.back().cell, INT64_MAX}, keyBefore);
  entries.most = static_cast<std::size_t>(after - wanted->begin()) - entries.firstWanted;
  return entries;
}

// Whether a wanted key names the cell; w, the next wanted key, moves past
// those of the cells before it (the cells come in ascending order).
bool cellIsWanted(const std::vector<ShareKey>& wanted, std::size_t& w, std::int64_t cell) {
  while (w < wanted.size() && wanted[w].cell < cell) ++w;
  return w < wanted.size() && wanted[w].cell == cell;
}

// The total of the cell's rows, added up in file order.
double totalOf(const std::vector<CellRow>& rows) {
  double total = 0.0;
  for (const CellRow& r : rows) total += r.weighted;
  return total;
}

// The rows of a cell put in layer order, the rows of one layer in file
// order; with found, each row that repeats the layer of an earlier one is
// told there with the nearest such row.
void orderCellByLayer(std::vector<CellRow>& rows, CellFindings* found) {
  if (layersAscend(rows)) return;
  orderByLayer(rows);
  if (found != nullptr) appendRepeats(rows, found->repeatedRows);
}

// The entries of a cell whose rows are in layer order, each layer's from the
// last of its rows, appended to out: those of wanted keys (w the next), or
// every layer's when wanted is null.
void appendCellEntries(std::int64_t cell, const std::vector<CellRow>& rows, double total,
                       const std::vector<ShareKey>* wanted, std::size_t& w, std::vector<ShareEntry>& out) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i + 1 < rows.size() && rows[i + 1].layer == rows[i].layer) continue;
    if (wanted != nullptr) {
      while (w < wanted->size() && (*wanted)[w].cell == cell && (*wanted)[w].layer < rows[i].layer) ++w;
      if (w == wanted->size() || (*wanted)[w].cell != cell || (*wanted)[w].layer != rows[i].layer) continue;
    }
    out.push_back({cell, rows[i].layer, rows[i].weighted / total});
  }
}

// The entries of the cells of runs that wanted names (all when wanted is
// null), appended to out: each cell's total added up in file order, each
// layer's entry from the last of its rows. A cell no wanted key names is
// passed over, its conductivities never looked at, unless every cell is to
// be judged (found).
void sharesOfRuns(std::span<const CellRun> runs, const WeighedRows& table, const std::vector<ShareKey>* wanted,
                  std::vector<ShareEntry>& out, CellFindings* found) {
  if (runs.empty()) return;
  // Reserved for the most entries the runs give, the entries never grow by
  // copying.
  const EntriesOfRuns entries = entriesOfRuns(runs, wanted);
  std::size_t w = entries.firstWanted;
  out.reserve(out.size() + entries.most);
  adviseHugePagesFor(out);
  std::vector<CellRow> rows;
  for (std::size_t g = 0; g < runs.size();) {
    const std::size_t end = groupEnd(runs, g, table.store);
    const std::int64_t cell = runs[g].cell;
    const bool cellWanted = wanted == nullptr || cellIsWanted(*wanted, w, cell);
    if (cellWanted || found != nullptr) {
      gatherCell(runs.subspan(g, end - g), table, rows);
      const double total = totalOf(rows);
      // The rows are still in file order here: the first is the cell's first.
      if (found != nullptr && total == 0.0) found->zeroTotalRows.push_back(rows.front().row);
      orderCellByLayer(rows, found);
      if (cellWanted) appendCellEntries(cell, rows, total, wanted, w, out);
    }
    g = end;
  }
}

}  // namespace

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
