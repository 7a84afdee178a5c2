#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/findings.h"

// The texts of one column of a table, entry k at [k]: kept side by side in
// one buffer, a few bytes each beside the text itself, where a std::string
// each would take 32 and most often a copy.
struct TextColumn {
  std::string bytes;
  std::vector<std::size_t> ends;  // entry k runs from where entry k - 1 ends (0 for k = 0) to ends[k]

  std::size_t size() const { return ends.size(); }
  bool empty() const { return ends.empty(); }
  std::string_view operator[](std::size_t k) const {
    const std::size_t begin = k == 0 ? 0 : ends[k - 1];
    return std::string_view(bytes).substr(begin, ends[k] - begin);
  }
  void push_back(std::string_view text) {
    bytes.append(text);
    ends.push_back(bytes.size());
  }
};

// A well table: one entry per data line in every column, in file order (entry
// k comes from line k + 2). Texts are kept exactly as they stand, spaces
// included. The three integer columns are checked but used by nothing, and
// are empty unless the reading kept them (IntegerColumns).
struct CellProps {
  TextColumn names;
  std::vector<std::int64_t> first;
  std::vector<std::int64_t> second;
  std::vector<std::int64_t> third;
  TextColumn uses;
  std::vector<double> pumping;
};

// Whether a reading keeps the three integer columns, or only converts their
// fields, which fail as they always do, and leaves the columns empty: a run
// and a check, which use them for nothing, never hold them.
enum class IntegerColumns { kept, judgedOnly };

// Reads the well table at path: well name, three integers, well use, pumping
// value; later fields are ignored. Failures as readLayerProps gives them; the
// row of a line that fails in a check holds what converted before the
// failing field, the rest empty texts and zeros.
CellProps readCellProps(const std::string& path, LineReport* report = nullptr,
                        IntegerColumns integers = IntegerColumns::kept);

// The irrigation and the semi well table.
struct WellTables {
  CellProps irrigation, semi;
};
