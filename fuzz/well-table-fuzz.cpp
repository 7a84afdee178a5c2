// The well table reader on arbitrary file content, against the slow
// reference: the same columns, or the same failure message.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz-support.h"
#include "input/cell-props.h"
#include "input/inputs.h"
#include "table-reference.h"

namespace {

// Bits are compared instead of values because == would reject a NaN that both readers gave and
// would accept 0.0 for -0.0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ScratchDir scratch;
  const std::string path = tableFileName("irr", "m");
  putFile(path, std::string_view(reinterpret_cast<const char*>(data), size));

  using reference::FieldKind;
  // This runs outside the try because readTable returns an Error's message as text, so an Error
  // caught below comes from readCellProps. The order here fixes the column indexes used below, and
  // the roles appear in the failure messages, which must match word for word.
  const auto expected = reference::readTable(
      path, {{FieldKind::text, "well name"}, {FieldKind::integer, "first integer"},
             {FieldKind::integer, "second integer"}, {FieldKind::integer, "third integer"},
             {FieldKind::text, "well use"}, {FieldKind::real, "pumping value"}});
  CellProps table;
  try {
    table = readCellProps(path);
  } catch (const Error& failure) {
    checkSameFailure(expected, failure);
    return 0;
  }
  const auto& columns = readColumns(expected);
  // The reference adds one cell to every column per row, so any column gives the count; a table
  // with only its first line gives 0.
  const std::size_t rows = columns[0].size();
  // Lengths are compared first because the loop indexes every column up to rows.
  check(table.names.size() == rows && table.first.size() == rows && table.second.size() == rows &&
            table.third.size() == rows && table.uses.size() == rows && table.pumping.size() == rows,
        "column lengths differ from the reference");
  for (std::size_t k = 0; k < rows; ++k) {
    const std::string row = " in row " + std::to_string(k);
    // Each std::get must name the type its FieldKind stores, or it throws.
    check(table.names[k] == std::get<std::string>(columns[0][k]), "well name differs" + row);
    check(table.first[k] == std::get<std::int64_t>(columns[1][k]), "first integer differs" + row);
    check(table.second[k] == std::get<std::int64_t>(columns[2][k]), "second integer differs" + row);
    check(table.third[k] == std::get<std::int64_t>(columns[3][k]), "third integer differs" + row);
    check(table.uses[k] == std::get<std::string>(columns[4][k]), "well use differs" + row);
    check(sameBits(table.pumping[k], std::get<double>(columns[5][k])), "pumping value differs" + row);
  }
  return 0;
}
