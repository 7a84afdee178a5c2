#include "allocation/row-order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "input/layer-props.h"

namespace {

// Past 2,048 runs out of cell order, the runs are put into 256 buckets by
// cell, and each bucket of two or more is sorted. Two tables of 2,048 runs,
// one row each, whose cells span 2^28, so that a bucket is 2^20 cells wide:
// one ends with two cells of the last bucket in reverse, the other has the
// two runs of one cell in bucket 128 swapped by the bucketing (a run of
// bucket 255 that comes first moves cell G of that bucket, which moves X's
// second run ahead of its first).
TEST(RowOrder, TwoRunsOfABucketComeOutByCellAndPlace) {
  constexpr std::int64_t kHigh = std::int64_t{1} << 28;
  constexpr std::int64_t x = 1 + (std::int64_t{128} << 20);
  std::vector<std::int64_t> cellsInReverse;
  for (std::int64_t c = 1; c <= 2046; ++c) cellsInReverse.push_back(c);
  cellsInReverse.push_back(kHigh);
  cellsInReverse.push_back(kHigh - 1);
  std::vector<std::int64_t> oneCellTwice = {kHigh};
  for (std::int64_t c = 1; c <= 2044; ++c) oneCellTwice.push_back(c);
  for (const std::int64_t c : {x, kHigh - 1, x}) oneCellTwice.push_back(c);
  for (const auto& cells : {cellsInReverse, oneCellTwice}) {
    ASSERT_EQ(cells.size(), 2048u);
    LayerProps table;
    std::vector<CellRun> expected;
    for (const std::int64_t c : cells) {
      expected.push_back({c, table.rows.size(), 1});
      table.rows.push_back({c, 1, 1.0});
    }
    std::sort(expected.begin(), expected.end(), [](const CellRun& a, const CellRun& b) {
      return a.cell != b.cell ? a.cell < b.cell : a.begin < b.begin;
    });
    const std::vector<CellRun> runs = runsByCell(table);
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].cell, expected[i].cell) << i;
      EXPECT_EQ(runs[i].begin, expected[i].begin) << i;
      EXPECT_EQ(runs[i].end(), expected[i].end()) << i;
    }
  }
}

// Each row that repeats its cell and layer names the nearest earlier such
// row, cell by cell, the first cell's too; a cell whose layers do not ascend
// but do not repeat names none (its rows sorted where an earlier cell left
// more behind); a failing row is passed over as if it were not there.
TEST(RowOrder, RepeatedRowsNameTheNearestEarlierRow) {
  LayerProps table;
  const std::int64_t rows[][2] = {{1, 2}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {3, 1}, {3, 1}, {3, 1}};
  for (const auto& [cell, layer] : rows) table.rows.push_back({cell, layer, 1.0});
  const std::vector<CellRun> runs = runsByCell(table);
  using Repeats = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(repeatedRowsOf(table.rows.store, runs, {}), (Repeats{{2, 0}, {6, 5}, {7, 6}}));
  EXPECT_EQ(repeatedRowsOf(table.rows.store, runs, {6}), (Repeats{{2, 0}, {7, 5}}));
  EXPECT_EQ(repeatedRowsOf(table.rows.store, runs, {0, 5, 6}), (Repeats{}));
}

}  // namespace
