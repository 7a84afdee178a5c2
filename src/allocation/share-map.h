#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "allocation/share-key.h"

// The share of a cell's pumping that falls into a layer.
struct ShareEntry {
  std::int64_t cell;
  std::int64_t layer;
  double share;
};

// Shares by share key "c<cell>l<layer>". The entries are kept sorted by cell
// and layer, one per key, which holds a regional table in a third of the
// memory a hash map of texts would take. Cells and layers are always >= 1. A
// run keeps only the shares its wells look up.
struct TPropMap {
  std::vector<ShareEntry> entries;
};

// Sorts lookups by key (lookupBefore); lookups of the same key keep their
// order.
void sortLookups(std::vector<ShareLookup>& lookups);

// The share of every lookup, put in shares[slot] (nothing for a key the map
// lacks). The lookups are sorted by key (sortLookups) and the map is walked
// forwards once, each step a short gallop from the last: far fewer cache
// misses than a search per key when the map is large.
void findShares(const TPropMap& map, const std::vector<ShareLookup>& lookups, std::vector<std::optional<double>>& shares);
