#include "allocation/share-map.h"

#include <algorithm>
#include <cstddef>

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

bool entryBefore(const ShareEntry& a, std::int64_t cell, std::int64_t layer) {
  return (a.cell < cell) | ((a.cell == cell) & (a.layer < layer));
}

}  // namespace

bool parseShareKey(std::string_view key, std::int64_t& cell, std::int64_t& layer) {
  if (!key.starts_with('c')) return false;
  key.remove_prefix(1);
  if (!takeCanonicalNumber(key, cell) || !key.starts_with('l')) return false;
  key.remove_prefix(1);
  return takeCanonicalNumber(key, layer) && key.empty();
}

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
