#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input/csv-table.h"

// A well table: one entry per data line in every column, in file order (entry
// k comes from line k + 2). Texts are kept exactly as they stand, spaces
// included. The three integer columns are checked but used by nothing.
struct CellProps {
  std::vector<std::string> names;
  std::vector<std::int64_t> first;
  std::vector<std::int64_t> second;
  std::vector<std::int64_t> third;
  std::vector<std::string> uses;
  std::vector<double> pumping;
};

// Reads "input-quenrith-<set>-<model>.csv": well name, three integers, well
// use, pumping value; later fields are ignored.
CellProps readCellProps(const std::string& set, const std::string& model);

// A check's reading of the table: the rows of the lines that convert, each
// line that fails going to onLineFailure with the message readCellProps
// fails with for it. The failures of the file itself are thrown.
using CellPropsCheck = TableCheck<CellProps>;
CellPropsCheck checkCellProps(const std::string& set, const std::string& model,
                              const std::function<void(const std::string& message)>& onLineFailure);
