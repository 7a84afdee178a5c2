#include "input/cell-props.h"

#include <algorithm>
#include <new>

#include "input/csv-table.h"
#include "platform/input-file.h"

namespace {

// The conversions of one data line, in field order, into row of the table.
void convertRow(CsvLine& line, CellProps& table, std::size_t row) {
  table.names[row] = takeField(line, "well name");
  table.first[row] = takeInteger(line, "first integer");
  table.second[row] = takeInteger(line, "second integer");
  table.third[row] = takeInteger(line, "third integer");
  table.uses[row] = takeField(line, "well use");
  table.pumping[row] = takeDouble(line, "pumping value");
}

void resizeColumns(CellProps& table, std::size_t rows) {
  table.names.resize(rows);
  table.first.resize(rows);
  table.second.resize(rows);
  table.third.resize(rows);
  table.uses.resize(rows);
  table.pumping.resize(rows);
}

}  // namespace

CellProps readCellProps(const std::string& path, LineReport* report) {
  const InputFile file = openInput(path);
  CellProps table;
  const auto heading = [](CsvLine& line) {
    CellProps scratch;
    resizeColumns(scratch, 1);
    convertRow(line, scratch, 0);
  };
  if (const std::size_t pieces = tablePieces(file); pieces > 1) {
    forEachFileDataLineInPieces(
        file, pieces, report, heading, [&](std::size_t rows) { resizeColumns(table, rows); },
        [&](CsvLine& line, std::size_t row) { convertRow(line, table, row); });
    return table;
  }
  std::size_t rows = 0;
  forEachFileDataLine(file, report, heading, [&](CsvLine& line, std::size_t row) {
    // Grown as the columns of a vector grow: doubling. A check may pass
    // over a long line, whose row then stays empty.
    if (row >= table.uses.size()) {
      try {
        resizeColumns(table, std::max<std::size_t>(64, row * 2));
      } catch (const std::bad_alloc&) {
        throw outOfMemoryWhileReading(path);
      }
    }
    rows = row + 1;
    convertRow(line, table, row);
  });
  resizeColumns(table, rows);
  return table;
}
