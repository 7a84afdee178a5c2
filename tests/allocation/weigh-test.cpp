#include "allocation/weigh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "allocation/row-order.h"
#include "allocation/share-map-fixture.h"
#include "input/layer-props.h"
#include "test-dir.h"

namespace {

// Each row weighed is its own cell and layer with its conductivity times its
// factor, in file order: rows of a cell spread through the table and
// repeated, a cell that holds aside (past 32 bits), and a table large enough
// to be weighed in parts side by side.
TEST(Weigh, EachRowItsConductivityTimesItsFactor) {
  Grid grid;
  grid.lengths = {std::uint64_t{1} << 33, std::uint64_t{1} << 33, std::uint64_t{1} << 33};
  grid.value = [](std::int64_t cell, std::int64_t layer) { return 0.5 + static_cast<double>(cell % 1000) * layer; };
  std::mt19937_64 random(12);
  std::uniform_real_distribution<double> factor(0.0, 2.0);
  for (const std::size_t count : {0u, 7u, 300000u}) {
    std::vector<AllocationRow> rows = {{9, 1, 0.25}, {4294967296 + 3, 2, 1.5}, {9, 3, 0.75}, {9, 1, 2.0}};
    for (std::size_t k = 0; k < count; ++k) {
      rows.push_back({static_cast<std::int64_t>(1 + random() % 50000), static_cast<std::int64_t>(1 + random() % 3),
                      factor(random)});
    }
    LayerProps table;
    for (const AllocationRow& r : rows) table.rows.push_back(r);
    const std::vector<CellRun> runs = runsByCell(table);
    const HkLayers hk = keptConductivities(table, runs, grid);
    const WeighedRows weighed = weighRows(std::move(table), runs, kTable, hk);
    ASSERT_EQ(weighed.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const WeighedRow w = weighed[k];
      ASSERT_TRUE(w.cell == rows[k].cell && w.layer == rows[k].layer) << count << " " << k;
      ASSERT_EQ(w.weight, grid.value(rows[k].cell, rows[k].layer) * rows[k].factor) << count << " " << k;
    }
  }
}

// A row outside the arrays fails the weighing as it fails the positions'
// check, the first in file order.
TEST(Weigh, ARowOutsideTheArraysFailsFirst) {
  TestDir dir;
  Grid grid;
  grid.lengths = {10, 5};
  grid.value = [](std::int64_t, std::int64_t) { return 1.0; };
  LayerProps table;
  for (const AllocationRow& r : std::vector<AllocationRow>{{1, 1, 1.0}, {6, 2, 1.0}, {1, 3, 1.0}}) {
    table.rows.push_back(r);
  }
  const std::vector<CellRun> runs = runsByCell(table);
  const HkLayers hk = keptConductivities(table, runs, grid);
  EXPECT_EQ(failureOf([&] { weighRows(LayerProps(table), runs, kTable, hk); }),
            kTable + ":3: cell number 6: Index out of range: the conductivity array of layer 2 has 5 values");
}

}  // namespace
