/*
 * Turns a test's rows and conductivities into a share map by way of a real file: the rows are
 * written to kTable, read back and put in cell order, and the conductivities they need are picked
 * out of the grid for the building.
 */
#include "allocation/share-map-fixture.h"

#include "allocation/positions.h"
#include "allocation/share-map-build.h"
#include "platform/error.h"
#include "test-dir.h"

Grid gridOf(const Arrays& arrays) {
  Grid grid;
  for (const auto& array : arrays) grid.lengths.push_back(array.size());
  // Holds the arrays by reference, so they must outlive the Grid. Cells and layers count from 1:
  // cell 12 of layer 2 reads arrays[1][11].
  grid.value = [&arrays](std::int64_t cell, std::int64_t layer) {
    return arrays[static_cast<std::size_t>(layer - 1)][static_cast<std::size_t>(cell - 1)];
  };
  return grid;
}

HkLayers keptConductivities(const LayerProps& table, const std::vector<CellRun>& runs, const Grid& grid) {
  const TableInCellOrder tables[] = {{&table, &runs}};
  const std::vector<std::vector<std::uint64_t>> needed =
      conductivitiesNeeded(tables, static_cast<std::int64_t>(grid.lengths.size()));
  HkLayers hk(grid.lengths.size());
  for (std::size_t li = 0; li < hk.size(); ++li) {
    hk[li].valueCount = grid.lengths[li];
    if (li >= needed.size()) continue;
    for (const std::uint64_t position : needed[li]) {
      // Positions count from 0: in a layer of 5 values, cell 6 is position 5 and is not kept.
      // Stopping here relies on ascending positions.
      if (position >= grid.lengths[li]) break;
      hk[li].positions.push_back(position);
      hk[li].values.push_back(grid.value(static_cast<std::int64_t>(position + 1), static_cast<std::int64_t>(li + 1)));
    }
  }
  return hk;
}

TPropMap mapOf(const std::string& rows, const Grid& grid, const std::vector<ShareKey>* wanted) {
  writeFile(kTable, "cell,factor,layer\n" + rows);
  const LayerProps table = readLayerProps(kTable);
  const std::vector<CellRun> runs = runsByCell(table);
  return getTPropMap(table, runs, kTable, keptConductivities(table, runs, grid), wanted);
}

TPropMap mapOf(const std::string& rows, const Arrays& arrays, const std::vector<ShareKey>* wanted) {
  return mapOf(rows, gridOf(arrays), wanted);
}

std::string mapFailure(const std::string& rows, const Arrays& arrays) {
  return failureOf([&] { mapOf(rows, arrays); });
}
