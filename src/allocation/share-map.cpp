#include "allocation/share-map.h"

#include <algorithm>
#include <cstddef>

namespace {

bool entryBefore(const ShareEntry& a, std::int64_t cell, std::int64_t layer) {
  return (a.cell < cell) | ((a.cell == cell) & (a.layer < layer));
}

}  // namespace

void sortLookups(std::vector<ShareLookup>& lookups) {
  std::sort(lookups.begin(), lookups.end(), [](const ShareLookup& a, const ShareLookup& b) {
    return a.cell != b.cell ? a.cell < b.cell : a.layer < b.layer;
  });
}

void findShares(const TPropMap& map, const std::vector<ShareLookup>& lookups,
                std::vector<std::optional<double>>& shares) {
  const ShareEntry* at = map.entries.data();
  const ShareEntry* end = at + map.entries.size();
  for (const ShareLookup& l : lookups) {
    // Gallop: steps of 1, 2, 4, ... to an entry not before the key, then a
    // binary search in the last step.
    std::size_t step = 1;
    const ShareEntry* low = at;
    while (at < end && entryBefore(*at, l.cell, l.layer)) {
      low = at + 1;
      at = static_cast<std::size_t>(end - at) > step ? at + step : end;
      step *= 2;
    }
    at = std::lower_bound(low, at, l, [](const ShareEntry& e, const ShareLookup& k) {
      return entryBefore(e, k.cell, k.layer);
    });
    if (at < end && at->cell == l.cell && at->layer == l.layer) shares[l.slot] = at->share;
  }
}
