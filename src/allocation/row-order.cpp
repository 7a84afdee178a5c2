#include "allocation/row-order.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "platform/parallel.h"

namespace {

inline bool runBefore(const CellRun& a, const CellRun& b) {
  return a.cell != b.cell ? a.cell < b.cell : a.begin < b.begin;
}

constexpr std::size_t kSmallRange = 2048;

// Sorts [first, last), whose cells lie in low .. low + span (in unsigned
// arithmetic, so that cells as written, zero or negative too, never
// overflow). Large ranges are first split in place into up to 256 buckets of
// neighbouring cells, each of which is then sorted the same way: with so few
// buckets, the places each one is filled at stay in the cache however large
// the table. The buckets of the first level are sorted side by side.
void sortRunRange(CellRun* first, CellRun* last, std::int64_t low, std::uint64_t span, bool topLevel) {
  const auto n = static_cast<std::size_t>(last - first);
  if (n < kSmallRange || span == 0) {
    std::sort(first, last, [](const CellRun& a, const CellRun& b) { return runBefore(a, b); });
    return;
  }
  constexpr int kBucketBits = 8;
  constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
  const int shift = std::max(0, static_cast<int>(std::bit_width(span)) - kBucketBits);
  const auto bucketOf = [&](const CellRun& r) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(r.cell) - static_cast<std::uint64_t>(low)) >> shift);
  };
  std::size_t start[kBuckets + 1] = {};
  for (const CellRun* r = first; r != last; ++r) ++start[bucketOf(*r) + 1];
  for (std::size_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
  std::size_t next[kBuckets];
  std::copy(start, start + kBuckets, next);
  for (std::size_t b = 0; b < kBuckets; ++b) {
    while (next[b] < start[b + 1]) {
      const std::size_t to = bucketOf(first[next[b]]);
      if (to == b) {
        ++next[b];
      } else {
        std::swap(first[next[b]], first[next[to]++]);
      }
    }
  }
  // Bucket b holds the cells low + b * 2^shift up to 2^shift - 1 above that
  // (or span, whichever is less).
  const std::uint64_t width = std::uint64_t{1} << shift;
  const auto sortBucket = [&](std::size_t b) {
    if (start[b + 1] - start[b] < 2) return;
    const std::uint64_t offset = static_cast<std::uint64_t>(b) << shift;
    const std::uint64_t subSpan = std::min(width - 1, span - offset);
    const auto subLow = static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + offset);  // <= high: no wrap
    sortRunRange(first + start[b], first + start[b + 1], subLow, subSpan, false);
  };
  if (topLevel) {
    runConcurrently(kBuckets, sortBucket);
  } else {
    for (std::size_t b = 0; b < kBuckets; ++b) sortBucket(b);
  }
}

}  // namespace

std::vector<CellRun> runsByCell(const LayerProps& table) {
  const AllocationRows& rows = table.rows;
  std::vector<CellRun> runs;
  for (std::size_t k = 0; k < rows.size();) {
    const std::int64_t cell = rows.store.cellOf(k);
    std::uint32_t layers = layerBit(rows.store.layerOf(k));
    std::size_t end = k + 1;
    for (; end < rows.size() && end - k < kMostRunRows && rows.store.cellOf(end) == cell; ++end) {
      layers |= layerBit(rows.store.layerOf(end));
    }
    runs.push_back({cell, k, static_cast<std::uint32_t>(end - k), layers});
    k = end;
  }
  if (runs.empty()) return runs;
  // Tables written cell by cell in cell order need no sorting at all.
  const auto before = [](const CellRun& a, const CellRun& b) { return runBefore(a, b); };
  if (std::is_sorted(runs.begin(), runs.end(), before)) return runs;
  std::int64_t low = runs[0].cell, high = runs[0].cell;
  for (const CellRun& r : runs) {
    low = std::min(low, r.cell);
    high = std::max(high, r.cell);
  }
  const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
  sortRunRange(runs.data(), runs.data() + runs.size(), low, span, true);
  return runs;
}

// The runs of a cell hold its rows in file order; most cells list their
// layers ascending, which needs no sorting to show that none repeats.
std::vector<std::pair<std::size_t, std::size_t>> repeatedRowsOf(const RowStore& rows, const std::vector<CellRun>& runs,
                                                                const std::vector<std::size_t>& failedRows) {
  std::vector<std::pair<std::size_t, std::size_t>> repeats;
  struct CellRow {
    std::int64_t layer;
    std::size_t row;
  };
  std::vector<CellRow> cell;  // of one cell
  for (std::size_t g = 0; g < runs.size();) {
    std::size_t end = g;
    cell.clear();
    bool ascending = true;
    for (; end < runs.size() && runs[end].cell == runs[g].cell; ++end) {
      for (std::size_t k = runs[end].begin; k < runs[end].end(); ++k) {
        if (!failedRows.empty() && std::binary_search(failedRows.begin(), failedRows.end(), k)) continue;
        const std::int64_t layer = rows.layerOf(k);
        if (!cell.empty() && cell.back().layer >= layer) ascending = false;
        cell.push_back({layer, k});
      }
    }
    g = end;
    if (ascending) continue;
    std::sort(cell.begin(), cell.end(),
              [](const CellRow& a, const CellRow& b) { return a.layer != b.layer ? a.layer < b.layer : a.row < b.row; });
    appendRepeats(cell, repeats);
  }
  return repeats;
}

