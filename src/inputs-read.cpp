#include "inputs-read.h"

#include <algorithm>

#include "input/inputs.h"

std::vector<std::size_t> failedRowsOf(const LineReport& report) {
  std::vector<std::size_t> rows;
  rows.reserve(report.failedLines.size());
  for (const std::size_t line : report.failedLines) rows.push_back(line - lineOfRow(0));
  // The pieces of a table tell their lines side by side, in any order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::size_t rowsRead(std::size_t rows, const std::vector<std::size_t>& failedRows) {
  return rows - static_cast<std::size_t>(std::lower_bound(failedRows.begin(), failedRows.end(), rows) -
                                         failedRows.begin());
}
