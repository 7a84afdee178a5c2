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
#include "platform/memory.h"
#include "platform/parallel.h"

namespace {

// The common shape of a row, read in one pass: "cell,factor,layer" with plain
// digits for the two integers and a factor that starts with a digit or a
// point. Each value is the one the field readers give, since no field of this
// shape holds white space or a sign. Returns where the layer's digits end,
// which must be the line's end; nullptr where the bytes at p start no row of
// the shape (a 19th digit, a sign, a space, junk after a number). The field
// readers take every other row (a fourth field, say) and fail or not as they
// always do.
const char* readPlainRow(const char* p, const char* end, AllocationRow& row) {
  p = takePlainInteger(p, end, row.cell);
  if (p == nullptr || p == end || *p != ',') return nullptr;
  ++p;
  if (p == end || !((*p >= '0' && *p <= '9') || *p == '.')) return nullptr;
  p = convertDecimalPrefix(p, end, row.factor);
  if (p == nullptr || p == end || *p != ',') return nullptr;
  return takePlainInteger(p + 1, end, row.layer);
}

AllocationRow convertRow(CsvLine& line) {
  AllocationRow row;
  const char* const end = line.text.data() + line.text.size();
  if (readPlainRow(line.text.data(), end, row) != end) {
    row.cell = takeInteger(line, "cell number");
    row.factor = takeDouble(line, "allocation factor");
    row.layer = takeInteger(line, "layer number");
  }
  return row;
}

// The rows of the common shape at the front of bytes, one a line, each ended
// by LF or CR LF, up to mostLines: put(firstRow + k, row) for the k-th
// taken. Every byte of them is a digit, a point, an exponent's letter or
// sign, or a comma, so ASCII (a line stream's onLines).
template <class Put>
LinesTaken readPlainRows(std::string_view bytes, std::size_t mostLines, std::size_t firstRow, Put& put) {
  LinesTaken taken;
  const char* const end = bytes.data() + bytes.size();
  for (const char* p = bytes.data(); taken.lines < mostLines;) {
    AllocationRow row;
    const char* const after = readPlainRow(p, end, row);
    if (after == nullptr) break;
    const std::size_t ending = takenLineEndAt(std::string_view(after, static_cast<std::size_t>(end - after)));
    if (ending == 0 || static_cast<std::size_t>(after - p) > kLongestTableLine) break;
    put(firstRow + taken.lines, row);
    p = after + ending;
    taken.bytes = static_cast<std::size_t>(p - bytes.data());
    ++taken.lines;
  }
  return taken;
}

}  // namespace

LayerProps readLayerProps(const std::string& path, LineReport* report) {
  const InputFile file = openInput(path);
  LayerProps table;
  const auto heading = [](CsvLine& line) { convertRow(line); };
  const auto layOut = [&](const auto& layout) {
    if constexpr (kStreamedRows<std::decay_t<decltype(layout)>>) {
      // A data row takes at least six bytes ("1,1,1" and a line end). Where
      // memory is unlimited the rows reserve what the file can hold, and a
      // table of any length is read into its reserve; under a limit on
      // address space or data, every reserved page counts against it, so no
      // more than a large table needs is reserved, and the rows grow beyond
      // that (mostToReserve).
      constexpr std::uint64_t kMostReservedUnderLimits = std::uint64_t{1} << 22;
      auto& packed = table.rows.store.packed;
      reserveForFile(file.size, 6, sizeof(packed[0]), kMostReservedUnderLimits,
                     [&](std::size_t rows) { reserveForReading(packed, rows, path); });
    } else {
      // A check keeps the row of a line that fails as zeros; of a run, every
      // row is set, or the table fails.
      const bool readsOn = report != nullptr && report->readsOn();
      readsOn ? table.rows.resize(layout.rows) : table.rows.store.resizeUnfilled(layout.rows);
    }
  };
  std::mutex aside;
  const auto put = [&](std::size_t row, const AllocationRow& converted, auto place) {
    if constexpr (kStreamedRows<decltype(place)>) {
      // In a check, the row of a line that failed stays zeros.
      if (row > table.rows.size()) table.rows.resize(row);
      growForOneMore(table.rows.store.packed);
      table.rows.push_back(converted);
    } else {
      if (AllocationRows::packs(converted)) return table.rows.set(row, converted);
      // Rows of distinct places are set side by side; what is put aside is shared.
      const std::lock_guard<std::mutex> lock(aside);
      table.rows.set(row, converted);
    }
  };
  readTableLines(
      file, report, heading, layOut, [&](CsvLine& line, std::size_t row, auto place) { put(row, convertRow(line), place); },
      [&](std::string_view bytes, std::size_t mostLines, std::size_t row, auto place) {
        const auto putPlain = [&](std::size_t at, const AllocationRow& converted) { put(at, converted, place); };
        return readPlainRows(bytes, mostLines, row, putPlain);
      });
  return table;
}
