#include "input/cell-props.h"

#include "input/csv-table.h"
#include "platform/file-read.h"

CellProps readCellProps(const std::string& set, const std::string& model) {
  const std::string path = tableFileName(set, model);
  const std::string text = readTextFile(path);
  CellProps table;
  forEachDataLine(path, text, [&](CsvLine& line) {
    table.names.emplace_back(takeField(line, "well name"));
    table.first.push_back(takeInteger(line, "first integer"));
    table.second.push_back(takeInteger(line, "second integer"));
    table.third.push_back(takeInteger(line, "third integer"));
    table.uses.emplace_back(takeField(line, "well use"));
    table.pumping.push_back(takeDouble(line, "pumping value"));
  });
  return table;
}
