#include "allocation/share-key.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "allocation/share-map.h"
#include "input/inputs.h"
#include "platform/integer.h"
#include "platform/utf8.h"

bool cutShareKey(std::string_view name, std::string_view& key) {
  // "c" is ASCII, so a byte search finds the first character "c" of a UTF-8 text.
  const std::size_t start = name.find('c');
  if (start == std::string_view::npos) return false;
  key = name.substr(start, lastCharStart(name) - start);
  return true;
}

std::string shareKey(std::int64_t cell, std::int64_t layer) {
  return "c" + std::to_string(cell) + "l" + std::to_string(layer);
}

namespace {

// A positive decimal number without sign or leading zeros, as shareKey writes it.
bool takeCanonicalNumber(std::string_view& text, std::int64_t& number) {
  std::uint64_t value = 0;
  // One digit more than any number of int64_t has, to tell a longer one.
  const auto length = static_cast<std::size_t>(
      scanPlainDigits(text.data(), text.data() + text.size(), 20, value) - text.data());
  if (length == 0 || length > 19 || text[0] == '0') return false;
  if (value > static_cast<std::uint64_t>(INT64_MAX)) return false;
  number = static_cast<std::int64_t>(value);
  text.remove_prefix(length);
  return true;
}

}  // namespace

bool parseShareKey(std::string_view key, std::int64_t& cell, std::int64_t& layer) {
  if (!key.starts_with('c')) return false;
  key.remove_prefix(1);
  if (!takeCanonicalNumber(key, cell) || !key.starts_with('l')) return false;
  key.remove_prefix(1);
  return takeCanonicalNumber(key, layer) && key.empty();
}

WellShareKey wellShareKey(std::string_view name, std::string_view use) {
  WellShareKey well;
  well.irrigation = usesIrrigationMap(use);
  if (!cutShareKey(name, well.key)) {
    well.whyNone = "Value not in range: -1: the well name has no \"c\" to start its share key";
    return well;
  }
  well.parsed = parseShareKey(well.key, well.cell, well.layer);
  return well;
}

WellKeys keysOfWells(const CellProps& table) {
  WellKeys keys;
  // Most wells have a key: each list reserved for the wells of its map
  // never grows by copying, and holds little more than it needs (which a
  // limit on address space would count).
  const std::size_t wells = table.uses.size();
  std::size_t irrigationWells = 0;
  for (std::size_t i = 0; i < wells; ++i) irrigationWells += usesIrrigationMap(table.uses[i]) ? 1 : 0;
  keys.irrigation.reserve(irrigationWells);
  keys.domestic.reserve(wells - irrigationWells);
  for (std::size_t i = 0; i < wells; ++i) {
    const WellShareKey well = wellShareKey(table.names[i], table.uses[i]);
    if (well.parsed) (well.irrigation ? keys.irrigation : keys.domestic).push_back({well.cell, well.layer, i});
  }
  sortLookups(keys.irrigation);
  sortLookups(keys.domestic);
  return keys;
}

namespace {

// Both tables' lookups of one map in key order, the semi table's slots moved
// past the irrigation table's wells. Lookups of the same key keep the order
// of their slots, as one sort of both tables' lookups gives them.
std::vector<ShareLookup> joinLookups(std::vector<ShareLookup> irrigation, std::vector<ShareLookup> semi,
                                     std::size_t irrigationWells) {
  if (semi.empty()) return irrigation;
  for (ShareLookup& l : semi) l.slot += irrigationWells;
  if (irrigation.empty()) return semi;
  std::vector<ShareLookup> joined(irrigation.size() + semi.size());
  std::merge(irrigation.begin(), irrigation.end(), semi.begin(), semi.end(), joined.begin(), lookupBefore);
  return joined;
}

}  // namespace

WellKeys joinWellKeys(WellKeys irrigation, WellKeys semi, std::size_t irrigationWells) {
  WellKeys keys;
  keys.irrigation = joinLookups(std::move(irrigation.irrigation), std::move(semi.irrigation), irrigationWells);
  keys.domestic = joinLookups(std::move(irrigation.domestic), std::move(semi.domestic), irrigationWells);
  return keys;
}

WellKeys wellKeys(const WellTables& wells) {
  return joinWellKeys(keysOfWells(wells.irrigation), keysOfWells(wells.semi), wells.irrigation.uses.size());
}

std::vector<ShareKey> keysOf(const std::vector<ShareLookup>& lookups) {
  std::vector<ShareKey> keys;
  for (const ShareLookup& l : lookups) {
    if (keys.empty() || keys.back().cell != l.cell || keys.back().layer != l.layer) keys.push_back({l.cell, l.layer});
  }
  return keys;
}
