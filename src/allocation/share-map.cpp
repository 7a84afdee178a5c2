#include "allocation/share-map.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "input/csv-table.h"
#include "input/layer-props.h"
#include "platform/decimal-prefix.h"
#include "platform/double.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/parallel.h"

std::string shareKey(std::int64_t cell, std::int64_t layer) {
  return "c" + std::to_string(cell) + "l" + std::to_string(layer);
}

namespace {

// A positive decimal number without sign or leading zeros, as shareKey writes it.
bool takeCanonicalNumber(std::string_view& text, std::int64_t& number) {
  std::size_t length = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
  if (length == 0 || length > 19 || text[0] == '0') return false;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < length; ++i) value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  if (value > static_cast<std::uint64_t>(INT64_MAX)) return false;
  number = static_cast<std::int64_t>(value);
  text.remove_prefix(length);
  return true;
}

// Plain decimal digits up to the first byte that is none, at most 18 of
// them (no overflow): the value takeInteger gives for them alone.
const char* takePlainInteger(const char* p, const char* end, std::int64_t& value) {
  const char* start = p;
  std::uint64_t v = 0;
  while (p < end && p - start < 18) {
    const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (d > 9) break;
    v = v * 10 + d;
    ++p;
  }
  if (p == start) return nullptr;
  value = static_cast<std::int64_t>(v);
  return p;
}

// The common shape of an allocation row, read in one pass: "cell,factor,layer"
// with plain digits for the two integers and a factor that starts with a
// digit or a point. Each value is the one the field readers give, since no
// field of this shape holds white space or a sign. False on anything else:
// the field readers then take the row and fail or not as they always do.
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

bool keyBefore(const ShareEntry& a, std::int64_t cell, std::int64_t layer) {
  return (a.cell < cell) | ((a.cell == cell) & (a.layer < layer));
}

}  // namespace

std::optional<double> findShare(const TPropMap& map, std::string_view key) {
  std::int64_t cell, layer;
  if (!key.starts_with('c')) return std::nullopt;
  key.remove_prefix(1);
  if (!takeCanonicalNumber(key, cell) || !key.starts_with('l')) return std::nullopt;
  key.remove_prefix(1);
  if (!takeCanonicalNumber(key, layer) || !key.empty()) return std::nullopt;
  // A lower bound without branches on the comparisons, which a search of a
  // large map would mostly mispredict; both entries the next step may look
  // at are fetched ahead, since most steps miss the cache.
  const ShareEntry* base = map.entries.data();
  std::size_t length = map.entries.size();
  if (length == 0) return std::nullopt;
  while (length > 1) {
    const std::size_t half = length / 2;
    __builtin_prefetch(base + half / 2);
    __builtin_prefetch(base + half + half / 2);
    base = keyBefore(base[half - 1], cell, layer) ? base + half : base;
    length -= half;
  }
  if (keyBefore(*base, cell, layer) || base->cell != cell || base->layer != layer) return std::nullopt;
  return base->share;
}

namespace {

// The share map from the table's columns, for any number of layers.
TPropMap shareMapFromColumns(const LayerProps& table, const std::string& path, const HkLayers& hkLayers) {
  const std::size_t rows = table.cells.size();

  // Weighted conductivities, with every position checked before it is used;
  // comparing the numbers themselves against the sizes means no subtraction
  // can overflow, whatever the table holds.
  std::vector<double> weighted(rows);
  for (std::size_t k = 0; k < rows; ++k) {
    const std::int64_t layer = table.layers[k];
    const std::int64_t cell = table.cells[k];
    if (layer < 1 || static_cast<std::uint64_t>(layer) > hkLayers.size()) {
      throw Error(path + ":" + std::to_string(k + 2) + ": layer number " + std::to_string(layer) +
                  ": Index out of range: " + std::to_string(hkLayers.size()) + " conductivity arrays are loaded");
    }
    const std::vector<double>& array = hkLayers[static_cast<std::size_t>(layer - 1)];
    if (cell < 1 || static_cast<std::uint64_t>(cell) > array.size()) {
      throw Error(path + ":" + std::to_string(k + 2) + ": cell number " + std::to_string(cell) +
                  ": Index out of range: the conductivity array of layer " + std::to_string(layer) + " has " +
                  std::to_string(array.size()) + " values");
    }
    weighted[k] = array[static_cast<std::size_t>(cell - 1)] * table.factors[k];
  }

  // One running total per cell, added to in row order from 0.0: the same
  // additions in the same order as summing each cell's rows separately.
  std::unordered_map<std::int64_t, double> totals;
  totals.reserve(rows);
  for (std::size_t k = 0; k < rows; ++k) {
    const auto [it, fresh] = totals.try_emplace(table.cells[k], 0.0);
    it->second += weighted[k];
  }

  // Sorted by key, and by row within a key, so the last row of a key is the
  // last of its run.
  std::vector<std::size_t> order(rows);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (table.cells[a] != table.cells[b]) return table.cells[a] < table.cells[b];
    if (table.layers[a] != table.layers[b]) return table.layers[a] < table.layers[b];
    return a < b;
  });
  TPropMap map;
  map.entries.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t k = order[i];
    const bool lastOfKey = i + 1 == rows || table.cells[order[i + 1]] != table.cells[k] ||
                           table.layers[order[i + 1]] != table.layers[k];
    if (lastOfKey) map.entries.push_back({table.cells[k], table.layers[k], weighted[k] / totals.at(table.cells[k])});
  }
  return map;
}

// Row positions go into the low bits of an entry's layer while the map is
// built, so that one in-place sort orders the rows by cell, layer and row.
// Layers up to 2^15 leave 48 bits for the row, more rows than any address
// space holds; with more layers the general way above is taken.
constexpr int kRowBits = 48;
constexpr std::uint64_t kRowMask = (std::uint64_t{1} << kRowBits) - 1;
constexpr std::size_t kPackedLayers = std::size_t{1} << 15;

constexpr std::uint64_t kNoRow = AllocationRows::kNoRow;

std::uint64_t packedRow(const ShareEntry& e) { return static_cast<std::uint64_t>(e.layer) & kRowMask; }

bool rowBefore(const ShareEntry& a, const ShareEntry& b) {
  return a.cell < b.cell || (a.cell == b.cell && a.layer < b.layer);
}

// Sorts [first, last), whose cells lie in low .. low + span, by cell, then by
// packed layer (layer and row). Large ranges are first split in place into
// up to 256 buckets of neighbouring cells, each of which is then sorted the
// same way: with so few buckets, the places each one is filled at stay in
// the cache however large the table. Every key is distinct, so the order is
// the same as one sort's.
void sortRowRange(ShareEntry* first, ShareEntry* last, std::int64_t low, std::uint64_t span) {
  const auto n = static_cast<std::size_t>(last - first);
  if (n < 2048 || span == 0) {
    std::sort(first, last, rowBefore);
    return;
  }
  constexpr int kBucketBits = 8;
  constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
  const int shift = std::max(0, static_cast<int>(std::bit_width(span)) - kBucketBits);
  const auto bucketOf = [&](const ShareEntry& r) {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(r.cell - low) >> shift);
  };
  std::size_t start[kBuckets + 1] = {};
  for (const ShareEntry* r = first; r != last; ++r) ++start[bucketOf(*r) + 1];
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
  for (std::size_t b = 0; b < kBuckets; ++b) {
    if (start[b + 1] - start[b] < 2) continue;
    const std::uint64_t offset = static_cast<std::uint64_t>(b) << shift;
    const std::uint64_t subSpan = std::min(width - 1, span - offset);
    sortRowRange(first + start[b], first + start[b + 1], low + static_cast<std::int64_t>(offset), subSpan);
  }
}

void sortRows(std::vector<ShareEntry>& rows) {
  if (rows.empty()) return;
  std::int64_t low = rows[0].cell, high = rows[0].cell;
  for (const ShareEntry& r : rows) {
    low = std::min(low, r.cell);
    high = std::max(high, r.cell);
  }
  // Cells are positions in an array, from 1 up, so the span cannot overflow.
  sortRowRange(rows.data(), rows.data() + rows.size(), low, static_cast<std::uint64_t>(high - low));
}

// The position failure of a row, judged as the column readers' frame does:
// the layer first, then the cell within that layer's array.
std::string positionFailure(const std::string& path, std::uint64_t row, std::int64_t cell, std::int64_t layer,
                            const HkLayers& hkLayers) {
  const std::string line = path + ":" + std::to_string(row + 2) + ": ";
  if (layer < 1 || static_cast<std::uint64_t>(layer) > hkLayers.size()) {
    return line + "layer number " + std::to_string(layer) + ": Index out of range: " +
           std::to_string(hkLayers.size()) + " conductivity arrays are loaded";
  }
  return line + "cell number " + std::to_string(cell) + ": Index out of range: the conductivity array of layer " +
         std::to_string(layer) + " has " + std::to_string(hkLayers[static_cast<std::size_t>(layer - 1)].size()) +
         " values";
}

}  // namespace

// Each row becomes an entry holding its factor, with its layer and its
// position packed together, and the entries are sorted in place. A row whose
// layer is outside 1 .. layers or whose cell is below 1 is remembered, the
// first such, and left out; whether a cell lies within its array is judged
// by shareMapFromRows. A failure to read or convert the table is kept.
AllocationRows readAllocationRows(const std::string& set, const std::string& model, std::int64_t layers) {
  AllocationRows table;
  table.set = set;
  table.model = model;
  table.layers = layers < 0 ? 0 : layers;
  if (static_cast<std::uint64_t>(table.layers) >= kPackedLayers) {
    table.deferred = true;
    return table;
  }
  const std::string path = tableFileName(set, model);
  try {
    std::vector<ShareEntry>& rows = table.rows;
    // A data row takes at least six bytes ("1,1,1" and a line end); pages of
    // the reserve that are never written cost no memory.
    reserveForReading(rows, fileSizeHint(path) / 6 + 1, path);
    std::uint64_t row = 0;
    forEachFileDataLine(path, [&](CsvLine& line) {
      std::int64_t cell, layer;
      double factor;
      if (!readPlainRow(line.text, cell, factor, layer)) {
        cell = takeInteger(line, "cell number");
        factor = takeDouble(line, "allocation factor");
        layer = takeInteger(line, "layer number");
      }
      const std::uint64_t k = row++;
      if (layer < 1 || layer > table.layers || cell < 1) {
        if (table.badRow == kNoRow) {
          table.badRow = k;
          table.badCell = cell;
          table.badLayer = layer;
        }
        return;
      }
      const auto packed = static_cast<std::int64_t>((static_cast<std::uint64_t>(layer) << kRowBits) | (k & kRowMask));
      rows.push_back({cell, packed, factor});
    });
    sortRows(rows);
  } catch (const OutOfMemory&) {
    throw;  // worth trying again, not a failure of the table
  } catch (const Error&) {
    table.failure = std::current_exception();
  }
  return table;
}

namespace {

// Each cell's run of rows[0, count): its rows' factors become weighted
// conductivities (the conductivities are looked up only now, in cell order,
// which walks each layer's array forwards instead of jumping about it); its
// total is added up in row order from 0.0 (the run is in layer order, so
// short runs are put in row order on the stack, longer ones in a buffer);
// then it gives one entry per layer, from the last row of that layer, written
// over the front. Returns the number of entries.
std::size_t sharesOfRuns(ShareEntry* rows, std::size_t count, const HkLayers& hkLayers) {
  std::size_t out = 0;
  std::vector<std::pair<std::uint64_t, double>> longRun;
  for (std::size_t start = 0; start < count;) {
    const auto cellIndex = static_cast<std::size_t>(rows[start].cell - 1);
    std::size_t end = start;
    for (; end < count && rows[end].cell == rows[start].cell; ++end) {
      // Most conductivities are in no cache: the one a few rows on is fetched ahead.
      constexpr std::size_t kAhead = 16;
      if (end + kAhead < count) {
        const ShareEntry& later = rows[end + kAhead];
        __builtin_prefetch(hkLayers[static_cast<std::size_t>((later.layer >> kRowBits) - 1)].data() + (later.cell - 1));
      }
      const auto layerIndex = static_cast<std::size_t>((rows[end].layer >> kRowBits) - 1);
      rows[end].share = hkLayers[layerIndex][cellIndex] * rows[end].share;
    }
    double total = 0.0;
    const std::size_t length = end - start;
    constexpr std::size_t kShort = 32;
    if (length == 1) {
      total += rows[start].share;
    } else if (length <= kShort) {
      std::pair<std::uint64_t, double> inRowOrder[kShort];
      for (std::size_t i = 0; i < length; ++i) inRowOrder[i] = {packedRow(rows[start + i]), rows[start + i].share};
      std::sort(inRowOrder, inRowOrder + length);
      for (std::size_t i = 0; i < length; ++i) total += inRowOrder[i].second;
    } else {
      longRun.clear();
      for (std::size_t i = start; i < end; ++i) longRun.emplace_back(packedRow(rows[i]), rows[i].share);
      std::sort(longRun.begin(), longRun.end());
      for (const auto& r : longRun) total += r.second;
    }
    for (std::size_t i = start; i < end; ++i) {
      const std::int64_t layer = rows[i].layer >> kRowBits;
      if (i + 1 < end && (rows[i + 1].layer >> kRowBits) == layer) continue;
      rows[out++] = {rows[i].cell, layer, rows[i].share / total};
    }
    start = end;
  }
  return out;
}

}  // namespace

// The failure that ends the run is the one the column readers and the
// position checks give: every row is converted before any position is
// judged, so a bad position is reported only once the whole table converted,
// and then the first in the table.
TPropMap shareMapFromRows(AllocationRows&& table, const HkLayers& hkLayers) {
  if (table.layers != static_cast<std::int64_t>(hkLayers.size())) {
    table = readAllocationRows(table.set, table.model, static_cast<std::int64_t>(hkLayers.size()));
  }
  const std::string path = tableFileName(table.set, table.model);
  if (table.deferred) return shareMapFromColumns(readLayerProps(table.set, table.model), path, hkLayers);
  if (table.failure) std::rethrow_exception(table.failure);
  std::vector<ShareEntry> rows = std::move(table.rows);
  std::uint64_t badRow = table.badRow;
  std::int64_t badCell = table.badCell, badLayer = table.badLayer;
  for (const ShareEntry& r : rows) {
    const std::int64_t layer = r.layer >> kRowBits;
    const std::size_t cells = hkLayers[static_cast<std::size_t>(layer - 1)].size();
    if (packedRow(r) < badRow && static_cast<std::uint64_t>(r.cell) > cells) {
      badRow = packedRow(r);
      badCell = r.cell;
      badLayer = layer;
    }
  }
  if (badRow != kNoRow) throw Error(positionFailure(path, badRow, badCell, badLayer, hkLayers));


  // Parts of the rows, each a whole number of cells, on several threads;
  // then the parts' entries are moved together.
  const std::size_t n = rows.size();
  const std::size_t parts = std::min<std::size_t>(coreCount(), n / 65536 + 1);
  std::vector<std::size_t> bounds(parts + 1, n);
  bounds[0] = 0;
  for (std::size_t p = 1; p < parts; ++p) {
    std::size_t b = std::max(bounds[p - 1], n / parts * p);
    while (b > 0 && b < n && rows[b].cell == rows[b - 1].cell) ++b;
    bounds[p] = b;
  }
  std::vector<std::size_t> entries(parts);
  runConcurrently(parts, [&](std::size_t p) {
    entries[p] = sharesOfRuns(rows.data() + bounds[p], bounds[p + 1] - bounds[p], hkLayers);
  });
  std::size_t out = entries[0];
  for (std::size_t p = 1; p < parts; ++p) {
    std::memmove(rows.data() + out, rows.data() + bounds[p], entries[p] * sizeof(ShareEntry));
    out += entries[p];
  }
  rows.resize(out);
  return TPropMap{std::move(rows)};
}

TPropMap getTPropMap(const std::string& set, const std::string& model, const HkLayers& hkLayers) {
  return shareMapFromRows(readAllocationRows(set, model, static_cast<std::int64_t>(hkLayers.size())), hkLayers);
}
