#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/findings.h"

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

// Reads the well table at path: well name, three integers, well use, pumping
// value; later fields are ignored. Failures as readLayerProps gives them; the
// row of a line that fails in a check holds what converted before the
// failing field.
CellProps readCellProps(const std::string& path, LineReport* report = nullptr);

// The irrigation and the semi well table.
struct WellTables {
  CellProps irrigation, semi;
};
