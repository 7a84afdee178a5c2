#include "allocation/share-map-build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "allocation/row-order.h"
#include "allocation/share-map-fixture.h"
#include "input/layer-props.h"
#include "platform/parallel.h"
#include "test-dir.h"

namespace {

// The share under one key, as the output stage finds it.
std::optional<double> findShare(const TPropMap& map, const std::string& key) {
  std::vector<ShareLookup> lookups(1, {0, 0, 0});
  if (!parseShareKey(key, lookups[0].cell, lookups[0].layer)) return std::nullopt;
  std::vector<std::optional<double>> shares(1);
  findShares(map, lookups, shares);
  return shares[0];
}

double share(const TPropMap& map, const std::string& key) {
  const auto found = findShare(map, key);
  if (!found) ADD_FAILURE() << key << " is missing";
  return found.value_or(-999);
}

// The shares worked out the plainest way, row by row in file order.
std::map<std::pair<std::int64_t, std::int64_t>, double> referenceShares(
    const std::vector<std::pair<std::int64_t, std::int64_t>>& keys, const std::vector<double>& factors,
    const Grid& grid) {
  std::vector<double> weighted;
  std::map<std::int64_t, double> totals;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    weighted.push_back(grid.value(keys[k].first, keys[k].second) * factors[k]);
    totals[keys[k].first] += weighted.back();
  }
  std::map<std::pair<std::int64_t, std::int64_t>, double> shares;
  for (std::size_t k = 0; k < keys.size(); ++k) shares[keys[k]] = weighted[k] / totals[keys[k].first];
  return shares;
}

void expectSameAsReference(const TPropMap& map, const std::map<std::pair<std::int64_t, std::int64_t>, double>& ref) {
  ASSERT_EQ(map.entries.size(), ref.size());
  std::size_t i = 0;
  for (const auto& [key, value] : ref) {
    const ShareEntry& e = map.entries[i++];
    ASSERT_EQ(e.cell, key.first);
    ASSERT_EQ(e.layer, key.second);
    ASSERT_EQ(std::memcmp(&e.share, &value, sizeof value), 0) << "c" << e.cell << "l" << e.layer;
  }
}

TEST(ShareMap, SharesOfACell) {
  TestDir dir;
  // Cell 12: conductivities 10 and 30 at position 11 of two layers.
  Arrays hk(3, std::vector<double>(12, 1.0));
  hk[0][11] = 10.0;
  hk[1][11] = 30.0;
  hk[0][6] = 5.0;
  hk[1][6] = 5.0;
  hk[2][6] = 10.0;
  const TPropMap map = mapOf("12,1.0,1\n12,1.0,2\n7,1.0,1\n7,0.5,2\n7,0.0,3\n", hk);
  EXPECT_EQ(share(map, "c12l1"), 0.25);
  EXPECT_EQ(share(map, "c12l2"), 0.75);
  EXPECT_EQ(share(map, "c7l1"), 0.6666666666666666);
  EXPECT_EQ(share(map, "c7l2"), 0.3333333333333333);
  EXPECT_EQ(share(map, "c7l3"), 0.0);
  EXPECT_EQ(map.entries.size(), 5u);
}

TEST(ShareMap, ZeroTotalsDuplicatesAndSpreadRows) {
  TestDir dir;
  Arrays hk(2, std::vector<double>(12, 2.0));
  hk[1][3] = -2.0;
  const TPropMap map = mapOf(
      "1,0.0,1\n1,0.0,2\n"    // all factors zero: NaN shares
      "5,1.0,1\n5,3.0,1\n"    // repeated key: both in the total, the later row's share
      "2,1.0,1\n3,1.0,1\n2,1.0,2\n3,1.0,2\n2,2.0,1\n"  // rows of a cell spread out
      "4,1.0,1\n4,1.0,2\n"    // total zero with non-zero products: infinities
      "012,1.0,01\n",         // written with leading zeros
      hk);
  EXPECT_TRUE(std::isnan(share(map, "c1l1")));
  EXPECT_TRUE(std::isnan(share(map, "c1l2")));
  EXPECT_EQ(share(map, "c5l1"), 0.75);
  EXPECT_EQ(share(map, "c2l1"), 0.5);  // 2 + 2 + 4 = 8; the later row of c2l1 gives 4 / 8
  EXPECT_EQ(share(map, "c2l2"), 0.25);
  EXPECT_EQ(share(map, "c3l1"), 0.5);
  EXPECT_EQ(share(map, "c4l1"), INFINITY);
  EXPECT_EQ(share(map, "c4l2"), -INFINITY);
  EXPECT_EQ(share(map, "c12l1"), 1.0);
  EXPECT_FALSE(findShare(map, "c012l1"));

  EXPECT_TRUE(mapOf("", hk).entries.empty());
}

TEST(ShareMap, TotalsAddInRowOrder) {
  TestDir dir;
  // 1e16 + 1 + 1 loses both ones when added in this order, and only in this order.
  Arrays hk(3, std::vector<double>(1, 1.0));
  hk[0][0] = 1e16;
  const TPropMap map = mapOf("1,1,1\n1,1,2\n1,1,3\n", hk);
  EXPECT_EQ(share(map, "c1l2"), 1.0 / ((1e16 + 1.0) + 1.0));
}

TEST(ShareMap, TotalsAddInRowOrderWhateverTheLayerOrder) {
  TestDir dir;
  // Layer 2 holds 1e16 and comes first: in row order every later 1 is lost,
  // in layer order they would add up before it. Runs of a few rows and of
  // many rows of one cell.
  Arrays hk(2, std::vector<double>(1, 1.0));
  hk[1][0] = 1e16;
  for (int ones : {2, 40}) {
    std::string rows = "1,1,2\n";
    for (int i = 0; i < ones; ++i) rows += "1,1,1\n";
    const TPropMap map = mapOf(rows, hk);
    EXPECT_EQ(share(map, "c1l1"), 1.0 / 1e16) << ones;
    EXPECT_EQ(share(map, "c1l2"), 1.0) << ones;
    EXPECT_EQ(map.entries.size(), 2u);
  }
}

TEST(ShareMap, KeysMatchOnlyTheirCanonicalSpelling) {
  TestDir dir;
  Arrays hk(12, std::vector<double>(812, 1.0));
  const TPropMap map = mapOf("812,1,1\n12,1,3\n", hk);
  EXPECT_EQ(share(map, "c812l1"), 1.0);
  EXPECT_EQ(share(map, "c12l3"), 1.0);
  for (const char* key : {"", "c", "c12", "c12l", "c12l3x", "c12l03", "c+12l3", "c-12l3", "C12l3", "c12L3",
                          "c_c12l3", "c12l3 ", "c99999999999999999999l3", "c0l1",
                          // 2^64 + 1 and 2^65 + 1: past 64 bits they would wrap round to 1
                          "c18446744073709551617l1", "c36893488147419103233l1", "c1l18446744073709551617"}) {
    EXPECT_FALSE(findShare(map, key)) << key;
  }
  EXPECT_EQ(shareKey(12, 3), "c12l3");
}

// Tables of every shape the building meets, each against the plain
// reference: small and large (sorted in buckets past 2,048 rows), dense and
// sparse cells, runs of one cell long enough to cross the boundary of the
// parts shared out over threads (every 65,536 rows), rows in file order and
// shuffled, buckets of exactly two rows, and the last layer of a model of
// many layers.
TEST(ShareMap, EveryShapeOfTableGivesTheReferenceShares) {
  TestDir dir;
  struct Shape {
    const char* name;
    int rows, cells, layers;
    bool inCellOrder;
    int longRun;  // rows of one cell in the middle of the table
  };
  const Shape shapes[] = {
      {"small", 50, 7, 3, false, 0},
      {"dense in order", 30000, 3000, 4, true, 0},
      {"dense shuffled", 30000, 3000, 4, false, 0},
      {"sparse", 4097, 1 << 30, 2, false, 0},
      {"pairs in far apart cells", 4096, 1 << 24, 1, false, 0},
      {"runs across part boundaries", 200000, 5000, 3, true, 70000},
      {"many layers", 3000, 50, 40000, false, 0},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::uint32_t state = 12345;
    const auto next = [&](std::uint32_t bound) {
      state = state * 1664525u + 1013904223u;
      return static_cast<std::int64_t>((state >> 4) % bound);
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
    std::vector<double> factors;
    const char* spellings[] = {"0.5", "1", "2.25e-1", ".75", "+0.5", " 0.3", "1E2", "0.1 "};
    std::vector<std::string> factorTexts;
    for (int i = 0; i < shape.rows; ++i) {
      std::int64_t cell;
      if (shape.longRun > 0 && i >= shape.rows / 4 && i < shape.rows / 4 + shape.longRun) {
        cell = shape.cells / 2;
      } else if (shape.inCellOrder) {
        cell = 1 + static_cast<std::int64_t>(i) * shape.cells / shape.rows;
      } else if (std::string(shape.name) == "pairs in far apart cells") {
        cell = 1 + (i / 2) * 4099;  // every cell twice, each in a bucket of its own
      } else {
        cell = 1 + next(static_cast<std::uint32_t>(shape.cells));
      }
      const std::int64_t layer = shape.layers > 100 && i % 2 == 0 ? shape.layers : 1 + next(std::min(shape.layers, 100));
      const int spelling = static_cast<int>(next(8));
      keys.emplace_back(cell, layer);
      factorTexts.push_back(spellings[spelling]);
      factors.push_back(std::stod(std::string(spellings[spelling]).substr(spellings[spelling][0] == '+')));
    }
    // Arrays just long enough for the cells the table names.
    Grid grid;
    grid.lengths.assign(static_cast<std::size_t>(shape.layers), 0);
    grid.value = [](std::int64_t cell, std::int64_t layer) {
      return 0.25 + static_cast<double>((cell * 7 + layer * 13) % 101);
    };
    std::string text;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      auto& length = grid.lengths[static_cast<std::size_t>(keys[k].second - 1)];
      length = std::max(length, static_cast<std::uint64_t>(keys[k].first));
      text += std::to_string(keys[k].first) + "," + factorTexts[k] + "," + std::to_string(keys[k].second) + "\n";
    }
    const auto reference = referenceShares(keys, factors, grid);
    expectSameAsReference(mapOf(text, grid), reference);

    // Only the keys wells look up: every third key of the table and keys it lacks.
    std::vector<ShareKey> wanted;
    std::map<std::pair<std::int64_t, std::int64_t>, double> wantedReference;
    std::size_t i = 0;
    for (const auto& [key, value] : reference) {
      if (i++ % 3 == 0) {
        wanted.push_back({key.first, key.second});
        wantedReference.emplace(key, value);
      } else if (i % 3 == 2) {
        wanted.push_back({key.first, key.second + 1000000});
      }
    }
    std::sort(wanted.begin(), wanted.end(), keyBefore);
    expectSameAsReference(mapOf(text, grid, &wanted), wantedReference);
  }
}

// The cap on threads that a test sets, lifted again however it ends.
struct ThreadsLimited {
  explicit ThreadsLimited(std::size_t count) { limitThreads(count); }
  ~ThreadsLimited() { limitThreads(SIZE_MAX); }
  ThreadsLimited(const ThreadsLimited&) = delete;
  ThreadsLimited& operator=(const ThreadsLimited&) = delete;
};

// On two threads a table of more than 65,536 rows is shared out in two parts
// at the middle of its runs, moved on to the next cell. Here the middle falls
// inside cell X's four runs (after its first, second or third), whose last
// one holds the row of layer 1 that decides its share: a part that ended
// inside them would give X two totals and two entries per layer.
TEST(ShareMap, APartEndsOnlyAfterTheLastRunOfACell) {
  TestDir dir;
  const ThreadsLimited two(2);
  if (coreCount() < 2) GTEST_SKIP() << "one core: the table is never shared out";
  constexpr std::int64_t kLow = 33000;  // cells 1 .. kLow, one row each, below X
  constexpr std::int64_t x = kLow + 1;
  for (const std::int64_t high : {kLow - 2, kLow, kLow + 2}) {  // cells above X, one row each
    SCOPED_TRACE("the middle after run " + std::to_string((high - kLow) / 2 + 2) + " of X");
    std::string text;
    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
    std::vector<double> factors;
    const auto row = [&](std::int64_t cell, double factor, std::int64_t layer) {
      text += std::to_string(cell) + "," + std::to_string(factor) + "," + std::to_string(layer) + "\n";
      keys.emplace_back(cell, layer);
      factors.push_back(factor);
    };
    const auto cells = [&](std::int64_t from, std::int64_t to) {
      for (std::int64_t c = from; c <= to; ++c) row(c, 1.0, 1 + c % 3);
    };
    row(x, 1.0, 1);
    row(x, 1.0, 2);
    cells(1, kLow / 2);
    row(x, 2.0, 2);
    cells(kLow / 2 + 1, kLow);
    row(x, 1.0, 3);
    cells(x + 1, x + high / 2);
    row(x, 2.0, 1);
    row(x, 1.0, 1);  // X's last row: layer 1 has 1 of X's 8
    cells(x + high / 2 + 1, x + high);
    ASSERT_GE(keys.size(), 65536u);
    ASSERT_LT(keys.size(), 2 * 65536u);

    Grid grid;
    grid.lengths.assign(3, static_cast<std::uint64_t>(x + high));
    grid.value = [](std::int64_t, std::int64_t) { return 1.0; };
    const TPropMap map = mapOf(text, grid);
    EXPECT_EQ(share(map, "c" + std::to_string(x) + "l1"), 1.0 / 8);
    EXPECT_EQ(share(map, "c" + std::to_string(x) + "l2"), 2.0 / 8);
    EXPECT_EQ(share(map, "c" + std::to_string(x) + "l3"), 1.0 / 8);
    expectSameAsReference(map, referenceShares(keys, factors, grid));
  }
}

// Whether a table lists a key: only the rows of the key's cell count, not
// the row after them in the file nor the rows of the cells around, however
// the cell's rows are spread.
TEST(ShareMap, ATableListsOnlyTheLayersOfTheKeysCell) {
  LayerProps table;
  for (const AllocationRow& r : std::vector<AllocationRow>{{5, 2, 1.0}, {5, 3, 1.0}, {6, 1, 1.0}, {4, 1, 1.0},
                                                           {5, 4, 1.0}, {7, 2, 1.0}, {6, 3, 1.0}, {9, 31, 1.0},
                                                           {9, 40, 1.0}, {10, 0, 1.0}, {10, 32, 1.0}, {9, 2, 1.0}}) {
    table.rows.push_back(r);
  }
  const std::vector<CellRun> runs = runsByCell(table);
  const struct {
    ShareKey key;
    bool listed;
  } cases[] = {{{5, 1}, false}, {{5, 2}, true},   {{5, 3}, true},   {{5, 4}, true},   {{6, 1}, true},
               {{6, 2}, false}, {{6, 3}, true},   {{4, 2}, false},  {{7, 2}, true},   {{7, 3}, false},
               {{8, 1}, false}, {{3, 1}, false},  {{7, 31}, false}, {{7, 32}, false}, {{7, 0}, false},
               {{9, 31}, true}, {{9, 40}, true},  {{9, 2}, true},   {{9, 32}, false}, {{10, 0}, true},
               {{10, 32}, true}, {{10, 1}, false}, {{10, 31}, false}, {{9, 0}, false}, {{10, 2}, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(tableLists(table.rows.store, runs, c.key), c.listed) << c.key.cell << " " << c.key.layer;
  }
  EXPECT_FALSE(runsGiveTheirLayers(runs));
  // Where the runs give every layer, the rows are never looked at: a run
  // frees them once its map is built.
  LayerProps within;
  for (const AllocationRow& r : std::vector<AllocationRow>{{5, 2, 1.0}, {5, 31, 1.0}, {6, 1, 1.0}}) {
    within.rows.push_back(r);
  }
  const std::vector<CellRun> withinRuns = runsByCell(within);
  ASSERT_TRUE(runsGiveTheirLayers(withinRuns));
  const RowStore gone;
  for (const auto& [key, listed] : std::vector<std::pair<ShareKey, bool>>{
           {{5, 2}, true}, {{5, 31}, true}, {{5, 1}, false}, {{5, 32}, false}, {{5, 0}, false}, {{6, 1}, true},
           {{6, 2}, false}, {{7, 1}, false}}) {
    EXPECT_EQ(tableLists(gone, withinRuns, key), listed) << key.cell << " " << key.layer;
  }
}

}  // namespace
