/*
 * Checks two rules about the positions, a layer and a cell within it, that the rows of an
 * allocation table name. The first two tests pass table text and loaded arrays to mapFailure and
 * compare the whole message, so line number, wording and choice of failure are all pinned. The
 * last test turns rows into a LayerProps, orders them with runsByCell, and compares what
 * conductivitiesNeeded returns with a plain reference built straight from the same rows. Its
 * random tables come from a fixed seed, so a failure repeats.
 */
#include "allocation/positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "allocation/row-order.h"
#include "allocation/share-map-fixture.h"
#include "input/layer-props.h"
#include "test-dir.h"

namespace {

TEST(Positions, OutsideTheArrays) {
  TestDir dir;
  // Layer 1 keeps 10 values and layer 2 is cut to 5, so cell 6 is good in layer 1 and bad in layer
  // 2; a check against one common length would miss that.
  Arrays hk(2, std::vector<double>(10, 1.0));
  hk[1].resize(5);
  const std::string f = kTable;
  struct Case {
    std::string rows;
    std::string message;
  };
  const Case cases[] = {
      {"1,1,0\n", f + ":2: layer number 0: Index out of range: 2 conductivity arrays are loaded"},
      {"1,1,1\n1,1,3\n", f + ":3: layer number 3: Index out of range: 2 conductivity arrays are loaded"},
      {"0,1,1\n", f + ":2: cell number 0: Index out of range: the conductivity array of layer 1 has 10 values"},
      {"6,1,2\n", f + ":2: cell number 6: Index out of range: the conductivity array of layer 2 has 5 values"},
      {"-9223372036854775808,1,1\n", f + ":2: cell number -9223372036854775808: Index out of range: the conductivity array of layer 1 has 10 values"},
      {"1,1,-9223372036854775808\n", f + ":2: layer number -9223372036854775808: Index out of range: 2 conductivity arrays are loaded"},
      {"9223372036854775807,1,9223372036854775807\n", f + ":2: layer number 9223372036854775807: Index out of range: 2 conductivity arrays are loaded"},
      {"99,1,9\n", f + ":2: layer number 9: Index out of range: 2 conductivity arrays are loaded"},  // layer before cell
      {"10,1,1\n1,x,1\n", f + ":3: field 2 (allocation factor): Invalid double: \"x\""},
      // Every row is converted before any position is judged.
      {"11,1,1\n1,x,1\n", f + ":3: field 2 (allocation factor): Invalid double: \"x\""},
      {"1,1,1\n11,1,1\n0,1,1\n1,1,x\n", f + ":5: field 3 (layer number): Invalid radix-10 number: \"x\""},
      {"1,1,1\n11,1,1\n0,1,1\n", f + ":3: cell number 11: Index out of range: the conductivity array of layer 1 has 10 values"},
  };
  for (const Case& c : cases) EXPECT_EQ(mapFailure(c.rows, hk), c.message) << c.rows;
  // With no arrays loaded even layer 1 is out of range, and the layer is judged before any array
  // could be looked up.
  EXPECT_EQ(mapFailure("1,1,1\n", Arrays{}),
            f + ":2: layer number 1: Index out of range: 0 conductivity arrays are loaded");
}

// A bad position anywhere, or a bad field after it, in a large table: the
// field failure wins, else the first bad row in file order.
TEST(Positions, FailuresOfLargeTables) {
  TestDir dir;
  constexpr int kCells = 5000;
  const Arrays arrays(3, std::vector<double>(kCells, 1.0));
  std::string rows;
  // The product peaks at 139999 * 7919, about 1.1 billion, which still fits an int. As 7919 shares
  // no factor with 5000, each block of 5000 rows visits every cell once in scattered order, and
  // every row is valid by itself.
  for (int i = 0; i < 140000; ++i) rows += std::to_string(1 + (i * 7919) % kCells) + ",1," + std::to_string(1 + i % 3) + "\n";
  EXPECT_EQ(mapFailure(rows + "7,1,4\n" + rows + "8,x,1\n", arrays),
            kTable + ":280003: field 2 (allocation factor): Invalid double: \"x\"");
  EXPECT_EQ(mapFailure(rows + "7,1,4\n" + rows + "9,1,5\n", arrays),
            kTable + ":140002: layer number 4: Index out of range: 3 conductivity arrays are loaded");
  EXPECT_EQ(mapFailure(rows + "5001,1,2\n" + rows + "0,1,1\n", arrays),
            kTable + ":140002: cell number 5001: Index out of range: the conductivity array of layer 2 has 5000 values");
}

// The positions every row needs, the plainest way: each listed row's cell - 1
// under its layer, sorted, each once.
std::vector<std::vector<std::uint64_t>> referencePositions(const std::vector<AllocationRow>& rows,
                                                          std::int64_t layers) {
  std::vector<std::vector<std::uint64_t>> needed;
  for (const AllocationRow& r : rows) {
    // Testing the cell here also keeps the subtraction below from wrapping to a huge unsigned
    // value. Cells have no upper limit, since no array lengths are involved.
    if (r.layer < 1 || r.layer > layers || r.cell < 1) continue;
    // Grows only as far as the highest layer listed, so the last entry is never empty and the
    // result may be shorter than the layer count.
    if (needed.size() < static_cast<std::size_t>(r.layer)) needed.resize(static_cast<std::size_t>(r.layer));
    needed[static_cast<std::size_t>(r.layer - 1)].push_back(static_cast<std::uint64_t>(r.cell - 1));
  }
  for (auto& layer : needed) {
    // std::unique drops only neighbouring duplicates, so the sort must come first.
    std::sort(layer.begin(), layer.end());
    layer.erase(std::unique(layer.begin(), layer.end()), layer.end());
  }
  return needed;
}

// The positions two tables need of each layer: dense tables and sparse ones,
// rows repeated, spread through the file, outside the layers or below cell
// 1, cells at the 32-bit edge and past it, and layers around 31 (the last
// that a run's bits hold) with NLAYERS below and above them; each the
// reference, and the union of both.
TEST(Positions, ConductivitiesNeededAreEveryListedCellOnce) {
  std::mt19937_64 random(4);
  const auto tableOf = [](const std::vector<AllocationRow>& rows) {
    LayerProps table;
    for (const AllocationRow& r : rows) table.rows.push_back(r);
    return table;
  };
  const auto randomRows = [&](std::size_t count, std::int64_t cells, std::int64_t layers) {
    std::vector<AllocationRow> rows;
    for (std::size_t k = 0; k < count; ++k) {
      // Cells run from -1 to cells - 2 and layers from -1 to layers, so some rows fall below 1 and
      // have to be ignored.
      rows.push_back({static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(cells)) - 1,
                      static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(layers + 2)) - 1, 0.5});
    }
    return rows;
  };
  // In the second table with 3 layers, layer 1 needs positions 0, 63 and 64, layer 2 only 4, and
  // layer 3 only 62; from 30 layers up, the row of layer 4 adds position 6.
  const std::vector<std::vector<AllocationRow>> tables = {
      {},
      {{5, 2, 1.0}, {5, 2, 1.0}, {1, 1, 1.0}, {64, 1, 1.0}, {65, 1, 1.0}, {63, 3, 1.0}, {0, 1, 1.0}, {-4, 2, 1.0},
       {7, 0, 1.0}, {7, 4, 1.0}},
      {{4294967295, 1, 1.0}, {4294967296, 2, 1.0}, {2, 1, 1.0}},
      {{INT64_MAX, 3, 1.0}, {1, 3, 1.0}},
      randomRows(5000, 3000, 3),
      randomRows(5000, 2000000, 3),
      randomRows(300, 70, 10),
      {{9, 31, 1.0}, {9, 32, 1.0}, {9, 2, 1.0}, {8, 100, 1.0}, {8, 30, 1.0}, {9, 31, 1.0}, {3, 32, 1.0}},
      randomRows(3000, 500, 40),
  };
  for (const std::int64_t layers : {3, 30, 31, 40}) {
    for (std::size_t a = 0; a < tables.size(); ++a) {
      const LayerProps first = tableOf(tables[a]);
      const std::vector<CellRun> firstRuns = runsByCell(first);
      const TableInCellOrder one[] = {{&first, &firstRuns}};
      const std::vector<std::vector<std::uint64_t>> needed = conductivitiesNeeded(one, layers);
      std::vector<std::vector<std::uint64_t>> expected = referencePositions(tables[a], layers);
      // Empty layers at the end of the result are accepted by padding the reference. A result that
      // stops before the highest listed layer still fails, because the reference is never
      // shortened.
      expected.resize(std::max(expected.size(), needed.size()));
      EXPECT_EQ(needed, expected) << a;
      // Starting from 0 covers both orders of each pair and a table joined with itself, where no
      // position may appear twice.
      for (std::size_t b = 0; b < tables.size(); ++b) {
        const LayerProps second = tableOf(tables[b]);
        const std::vector<CellRun> secondRuns = runsByCell(second);
        const TableInCellOrder two[] = {{&first, &firstRuns}, {&second, &secondRuns}};
        const std::vector<std::vector<std::uint64_t>> both = conductivitiesNeeded(two, layers);
        std::vector<AllocationRow> rows = tables[a];
        rows.insert(rows.end(), tables[b].begin(), tables[b].end());
        std::vector<std::vector<std::uint64_t>> union_ = referencePositions(rows, layers);
        union_.resize(std::max(union_.size(), both.size()));
        EXPECT_EQ(both, union_) << a << " " << b;
      }
    }
  }
}

}  // namespace
