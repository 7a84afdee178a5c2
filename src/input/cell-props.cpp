#include "input/cell-props.h"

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

CellProps readCellProps(const std::string& set, const std::string& model) {
  const std::string path = tableFileName(set, model);
  const InputFile file = openInput(path);
  CellProps table;
  if (const std::size_t pieces = tablePieces(file); pieces > 1) {
    forEachFileDataLineInPieces(
        file, pieces, [&](std::size_t rows) { resizeColumns(table, rows); },
        [&](CsvLine& line, std::size_t row) { convertRow(line, table, row); });
    return table;
  }
  std::size_t rows = 0;
  forEachFileDataLine(file, [&](CsvLine& line) {
    // Grown a row at a time, as the columns of a vector grow: doubling.
    if (rows == table.uses.size()) {
      try {
        resizeColumns(table, rows == 0 ? 64 : rows * 2);
      } catch (const std::bad_alloc&) {
        throw outOfMemoryWhileReading(path);
      }
    }
    convertRow(line, table, rows++);
  });
  resizeColumns(table, rows);
  return table;
}

CellPropsCheck checkCellProps(const std::string& set, const std::string& model,
                              const std::function<void(const std::string& message)>& onLineFailure) {
  const std::string path = tableFileName(set, model);
  CellPropsCheck check;
  std::size_t rows = 0;
  check.headingReadsAsRow = forEachFileLineReporting(
      path,
      [&](CsvLine& heading) {
        check.heading = heading.text;
        CellProps scratch;
        resizeColumns(scratch, 1);
        convertRow(heading, scratch, 0);
      },
      [&](CsvLine& line) {
        resizeColumns(check.table, rows + 1);
        try {
          convertRow(line, check.table, rows);
        } catch (...) {
          resizeColumns(check.table, rows);
          throw;
        }
        ++rows;
        check.lines.push_back(line.number);
      },
      onLineFailure);
  return check;
}
