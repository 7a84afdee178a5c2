/*
 * Filters an allocation table's rows before mapping them. One function keeps only the rows with
 * wanted keys; the other copies the rows that read into a smaller table, has getTPropMap total its
 * cells, and turns the row numbers found back into the full table's.
 */
#include "allocation/partly-read-maps.h"

#include <algorithm>

#include "allocation/row-order.h"
#include "allocation/share-map-build.h"

TPropMap keysOnlyMap(const LayerProps& table, const std::vector<ShareKey>& wanted) {
  TPropMap map;
  for (std::size_t k = 0; k < table.rows.size(); ++k) {
    const AllocationRow r = table.rows[k];
    if (std::binary_search(wanted.begin(), wanted.end(), ShareKey{r.cell, r.layer}, keyBefore)) {
      map.entries.push_back({r.cell, r.layer, 0.0});
    }
  }
  const auto key = [](const ShareEntry& e) { return ShareKey{e.cell, e.layer}; };
  std::sort(map.entries.begin(), map.entries.end(),
            [&](const ShareEntry& a, const ShareEntry& b) { return keyBefore(key(a), key(b)); });
  // Rows repeating a cell and layer are neighbours only after the sort, so unique must follow it.
  map.entries.erase(std::unique(map.entries.begin(), map.entries.end(),
                                [](const ShareEntry& a, const ShareEntry& b) {
                                  return a.cell == b.cell && a.layer == b.layer;
                                }),
                    map.entries.end());
  return map;
}

// The table without the rows of its failing lines, in file order, and its map
// built as a run builds it, for the totals alone.
std::vector<std::size_t> zeroTotalsOfRowsRead(const LayerProps& table, const std::vector<std::size_t>& failedRows,
                                              const std::string& path, const HkLayers& hkLayers) {
  LayerProps read;
  std::vector<std::size_t> rowOf;  // the table's row of each row read
  for (std::size_t k = 0, f = 0; k < table.rows.size(); ++k) {
    while (f < failedRows.size() && failedRows[f] < k) ++f;
    if (f < failedRows.size() && failedRows[f] == k) continue;
    read.rows.push_back(table.rows[k]);
    rowOf.push_back(k);
  }
  CellFindings found;
  // Empty rather than null, which would want every key: no entries are made, yet passing found
  // still gets every cell totalled.
  const std::vector<ShareKey> none;
  getTPropMap(read, runsByCell(read), path, hkLayers, &none, &found);
  // With row 1 of four failed, rowOf is {0, 2, 3}, so a found row 1 becomes 2; rowOf ascends,
  // which keeps the result ascending.
  for (std::size_t& row : found.zeroTotalRows) row = rowOf[row];
  return found.zeroTotalRows;
}
