#include "input/cell-props.h"

#include "input/csv-table.h"
#include "platform/file-read.h"

CellProps readCellProps(const std::string& set, const std::string& model) {
  const std::string path = tableFileName(set, model);
  CellProps table;
  // A data row takes at least twelve bytes ("w,1,1,1,u,1" and a line end);
  // pages of the reserve that are never written cost no memory.
  const std::size_t rows = fileSizeHint(path) / 12 + 1;
  reserveForReading(table.names, rows, path);
  reserveForReading(table.first, rows, path);
  reserveForReading(table.second, rows, path);
  reserveForReading(table.third, rows, path);
  reserveForReading(table.uses, rows, path);
  reserveForReading(table.pumping, rows, path);
  forEachFileDataLine(path, [&](CsvLine& line) {
    table.names.emplace_back(takeField(line, "well name"));
    table.first.push_back(takeInteger(line, "first integer"));
    table.second.push_back(takeInteger(line, "second integer"));
    table.third.push_back(takeInteger(line, "third integer"));
    table.uses.emplace_back(takeField(line, "well use"));
    table.pumping.push_back(takeDouble(line, "pumping value"));
  });
  return table;
}
