#include "input/layer-props.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>

#include "input/csv-table.h"
#include "platform/double.h"
#include "platform/integer.h"
#include "platform/file-read.h"
#include "platform/input-file.h"
#include "platform/parallel.h"

namespace {

// The common shape of a row, read in one pass: "cell,factor,layer" with plain
// digits for the two integers and a factor that starts with a digit or a
// point. Each value is the one the field readers give, since no field of this
// shape holds white space or a sign. False on anything else (a 19th digit, a
// sign, a space, a fourth field, junk after a number): the field readers then
// take the row and fail or not as they always do.
bool readPlainRow(std::string_view line, std::int64_t& cell, double& factor, std::int64_t& layer) {
  const char* p = line.data();
  const char* end = p + line.size();
  p = takePlainInteger(p, end, cell);
  if (p == nullptr || p == end || *p != ',') return false;
  ++p;
  if (p == end || !((*p >= '0' && *p <= '9') || *p == '.')) return false;
  p = convertDecimalPrefix(p, end, factor);
  if (p == nullptr || p == end || *p != ',') return false;
  p = takePlainInteger(p + 1, end, layer);
  return p == end;
}

AllocationRow convertRow(CsvLine& line) {
  AllocationRow row;
  if (!readPlainRow(line.text, row.cell, row.factor, row.layer)) {
    row.cell = takeInteger(line, "cell number");
    row.factor = takeDouble(line, "allocation factor");
    row.layer = takeInteger(line, "layer number");
  }
  return row;
}

}  // namespace

LayerProps readLayerProps(const std::string& path, LineReport* report) {
  const InputFile file = openInput(path);
  LayerProps table;
  const auto heading = [](CsvLine& line) { convertRow(line); };
  if (const std::size_t pieces = tablePieces(file); pieces > 1) {
    std::mutex aside;
    forEachFileDataLineInPieces(
        file, pieces, report, heading, [&](std::size_t rows, const std::vector<std::size_t>&) { table.rows.resize(rows); },
        [&](CsvLine& line, std::size_t row, std::size_t) {
          const AllocationRow converted = convertRow(line);
          if (AllocationRows::packs(converted)) return table.rows.set(row, converted);
          // Rows of distinct places are set side by side; what is put aside is shared.
          const std::lock_guard<std::mutex> lock(aside);
          table.rows.set(row, converted);
        });
    return table;
  }
  // A data row takes at least six bytes ("1,1,1" and a line end); pages of
  // the reserve that are never written cost no memory, but count against a
  // limit on address space, so a huge file (a sparse one, say) reserves no
  // more than a large table needs, and the rows grow beyond that.
  constexpr std::uint64_t kMostReserved = std::uint64_t{1} << 22;
  reserveForReading(table.rows.store.packed, static_cast<std::size_t>(std::min(file.size / 6 + 1, kMostReserved)), path);
  forEachFileDataLine(file, report, heading, [&](CsvLine& line, std::size_t row) {
    // In a check, the row of a line that failed stays zeros.
    if (row > table.rows.size()) table.rows.resize(row);
    table.rows.push_back(convertRow(line));
  });
  return table;
}
