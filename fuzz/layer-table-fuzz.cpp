// The layer allocation table reader on arbitrary file content, against the
// slow reference: the same columns, or the same failure message.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz-support.h"
#include "input/inputs.h"
#include "input/layer-props.h"
#include "table-reference.h"

namespace {

// Writes the input to a file in the scratch directory, reads it with readLayerProps and with
// reference::readTable, and compares the results row by row. When the reader throws, the outcome
// is settled by checkSameFailure and no rows are compared. Factors are compared by bit pattern, so
// 0.0 and -0.0 differ, while a NaN matches a NaN of the same bits.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ScratchDir scratch;
  const std::string path = tableFileName("rep_well_irr", "m");
  putFile(path, std::string_view(reinterpret_cast<const char*>(data), size));

  const auto expected = reference::readTable(path, {{reference::FieldKind::integer, "cell number"},
                                                    {reference::FieldKind::real, "allocation factor"},
                                                    {reference::FieldKind::integer, "layer number"}});
  LayerProps table;
  try {
    table = readLayerProps(path);
  } catch (const Error& failure) {
    checkSameFailure(expected, failure);
    return 0;
  }
  const auto& columns = readColumns(expected);
  // Must come before the loop, which uses the reader's row index to subscript the reference
  // columns.
  check(table.rows.size() == columns[0].size(), "row count differs from the reference");
  for (std::size_t k = 0; k < table.rows.size(); ++k) {
    const AllocationRow& r = table.rows[k];
    check(r.cell == std::get<std::int64_t>(columns[0][k]), "cell number differs in row " + std::to_string(k));
    check(sameBits(r.factor, std::get<double>(columns[1][k])), "factor differs in row " + std::to_string(k));
    check(r.layer == std::get<std::int64_t>(columns[2][k]), "layer number differs in row " + std::to_string(k));
  }
  return 0;
}
