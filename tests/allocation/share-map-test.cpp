#include "allocation/share-map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Lookups sorted by key as a stable sort by cell, then layer, gives them:
// few and many, keys of every size of 32 bits (a byte the same in every key
// or not), one key throughout, and keys past 32 bits, which are compared
// (their order among equal keys is then any).
TEST(ShareMap, LookupsSortByCellAndLayer) {
  std::mt19937_64 random(30);
  const auto sortedKeys = [](std::vector<ShareLookup> lookups, bool stable) {
    std::vector<ShareLookup> expected = lookups;
    std::stable_sort(expected.begin(), expected.end(), [](const ShareLookup& a, const ShareLookup& b) {
      return a.cell != b.cell ? a.cell < b.cell : a.layer < b.layer;
    });
    sortLookups(lookups);
    ASSERT_EQ(lookups.size(), expected.size());
    for (std::size_t i = 0; i < lookups.size(); ++i) {
      ASSERT_EQ(lookups[i].cell, expected[i].cell) << i;
      ASSERT_EQ(lookups[i].layer, expected[i].layer) << i;
      if (stable) {
        ASSERT_EQ(lookups[i].slot, expected[i].slot) << i;
      }
    }
  };
  struct Case {
    std::size_t count;
    std::uint64_t cells, layers;  // each drawn below these
    std::int64_t odd;             // put at one place when not 0
  };
  const Case cases[] = {
      {10, 1000, 3, 0},
      {255, 1000000, 10, 0},
      {50000, 1000000, 10, 0},
      {3000, 1, 1, 0},
      {3000, std::uint64_t{1} << 32, std::uint64_t{1} << 32, 0},
      {3000, 300, 70000, 0},
      {3000, 1000, 10, std::int64_t{1} << 32},
      {3000, 1000, 10, -1},
  };
  for (const Case& c : cases) {
    std::vector<ShareLookup> lookups;
    for (std::size_t i = 0; i < c.count; ++i) {
      lookups.push_back({static_cast<std::int64_t>(random() % c.cells), static_cast<std::int64_t>(random() % c.layers), i});
    }
    if (c.odd != 0) lookups[c.count / 2].cell = c.odd;
    sortedKeys(lookups, c.odd == 0);
    if (c.odd != 0) {
      lookups[c.count / 2].cell = lookups[c.count / 3].cell;
      lookups[c.count / 2].layer = c.odd;
      sortedKeys(lookups, false);
    }
  }
}

}  // namespace
