#include "allocation/share-map.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

bool entryBefore(const ShareEntry& a, std::int64_t cell, std::int64_t layer) {
  return (a.cell < cell) | ((a.cell == cell) & (a.layer < layer));
}

void sortLookupsComparing(std::vector<ShareLookup>& lookups) {
  std::stable_sort(lookups.begin(), lookups.end(), lookupBefore);
}

bool fitsHalf(std::int64_t n) { return n >= 0 && n <= static_cast<std::int64_t>(UINT32_MAX); }

}  // namespace

// Where every cell and layer fits in 32 bits, as those of every well of a
// real table do, the two make one 64-bit key whose order is theirs, sorted a
// byte at a time from the lowest (a stable radix sort), passing over each byte
// that is the same in every key: for 50,000 wells of a million cells and ten
// layers four passes, several times faster than comparing. Anything else,
// and a handful of lookups, is sorted by comparing.
void sortLookups(std::vector<ShareLookup>& lookups) {
  const std::size_t n = lookups.size();
  constexpr std::size_t kFewest = 256;
  if (n < kFewest) return sortLookupsComparing(lookups);
  const auto key = [](const ShareLookup& l) {
    return static_cast<std::uint64_t>(l.cell) << 32 | static_cast<std::uint64_t>(l.layer);
  };
  std::vector<std::array<std::size_t, 256>> counts(8);
  for (const ShareLookup& l : lookups) {
    if (!fitsHalf(l.cell) || !fitsHalf(l.layer)) return sortLookupsComparing(lookups);
    const std::uint64_t k = key(l);
    for (std::size_t b = 0; b < 8; ++b) ++counts[b][(k >> (8 * b)) & 0xFF];
  }
  std::vector<ShareLookup> other(n);
  ShareLookup* from = lookups.data();
  ShareLookup* to = other.data();
  for (std::size_t b = 0; b < 8; ++b) {
    std::array<std::size_t, 256>& places = counts[b];
    if (places[(key(*from) >> (8 * b)) & 0xFF] == n) continue;  // one value of this byte: the order stands
    std::size_t at = 0;
    for (std::size_t& place : places) at += std::exchange(place, at);
    for (std::size_t i = 0; i < n; ++i) to[places[(key(from[i]) >> (8 * b)) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != lookups.data()) lookups.swap(other);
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
