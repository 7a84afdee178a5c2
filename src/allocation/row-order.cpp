#include "allocation/row-order.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/parallel.h"

namespace {

// Every key is distinct (the position is), so any sort gives the one order.
inline bool rowBefore(const AllocationRow& a, const AllocationRow& b) {
  if (a.cell != b.cell) return a.cell < b.cell;
  if (a.layer != b.layer) return a.layer < b.layer;
  return a.position < b.position;
}

constexpr std::size_t kSmallRange = 2048;

// Sorts [first, last), whose cells lie in low .. low + span (in unsigned
// arithmetic, so that cells as written, zero or negative too, never overflow). Large ranges are
// first split in place into up to 256 buckets of neighbouring cells, each of
// which is then sorted the same way: with so few buckets, the places each one
// is filled at stay in the cache however large the table.
void sortRowRange(AllocationRow* first, AllocationRow* last, std::int64_t low, std::uint64_t span, bool topLevel) {
  const auto n = static_cast<std::size_t>(last - first);
  if (n < kSmallRange || span == 0) {
    std::sort(first, last, [](const AllocationRow& a, const AllocationRow& b) { return rowBefore(a, b); });
    return;
  }
  constexpr int kBucketBits = 8;
  constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
  const int shift = std::max(0, static_cast<int>(std::bit_width(span)) - kBucketBits);
  const auto bucketOf = [&](const AllocationRow& r) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(r.cell) - static_cast<std::uint64_t>(low)) >> shift);
  };
  std::size_t start[kBuckets + 1] = {};
  for (const AllocationRow* r = first; r != last; ++r) ++start[bucketOf(*r) + 1];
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
  // The buckets of the first level are sorted side by side.
  const std::uint64_t width = std::uint64_t{1} << shift;
  const auto sortBucket = [&](std::size_t b) {
    if (start[b + 1] - start[b] < 2) return;
    const std::uint64_t offset = static_cast<std::uint64_t>(b) << shift;
    const std::uint64_t subSpan = std::min(width - 1, span - offset);
    const auto subLow = static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + offset);  // <= high: no wrap
    sortRowRange(first + start[b], first + start[b + 1], subLow, subSpan, false);
  };
  if (topLevel) {
    runConcurrently(kBuckets, sortBucket);
  } else {
    for (std::size_t b = 0; b < kBuckets; ++b) sortBucket(b);
  }
}

}  // namespace

void sortRowsByCell(std::vector<AllocationRow>& rows) {
  if (rows.empty()) return;
  // Tables written cell by cell are often in order already.
  const auto before = [](const AllocationRow& a, const AllocationRow& b) { return rowBefore(a, b); };
  if (std::is_sorted(rows.begin(), rows.end(), before)) return;
  std::int64_t low = rows[0].cell, high = rows[0].cell;
  for (const AllocationRow& r : rows) {
    low = std::min(low, r.cell);
    high = std::max(high, r.cell);
  }
  const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
  sortRowRange(rows.data(), rows.data() + rows.size(), low, span, true);
}
