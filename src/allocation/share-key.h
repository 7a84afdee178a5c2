#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/cell-props.h"

// A well names the cell and layer whose share it takes by its share key,
// "c<cell>l<layer>", cut out of its name.

// The cell and layer of a share key.
struct ShareKey {
  std::int64_t cell;
  std::int64_t layer;
};

inline bool keyBefore(const ShareKey& a, const ShareKey& b) {
  return a.cell != b.cell ? a.cell < b.cell : a.layer < b.layer;
}

// The share key of a well name: from the first lower-case "c" up to, not
// including, the name's last character (a character, not a byte). False when
// the name has no "c" at all.
bool cutShareKey(std::string_view name, std::string_view& key);

// "c<cell>l<layer>" in plain decimal.
std::string shareKey(std::int64_t cell, std::int64_t layer);

// The cell and layer of a share key in its one canonical spelling, as
// shareKey writes it; false for any other text ("c012l3", "c+12l3", "c0l1").
bool parseShareKey(std::string_view key, std::int64_t& cell, std::int64_t& layer);

// What a well's name and use make of its share: the key cut from the name,
// its cell and layer where the key is spelt as a map holds keys, and the map
// its use chooses (the irrigation one for the use "irrigation" exactly, the
// domestic one for any other). Decided once for a well, and read by its
// lookup, its line and its failures alike.
struct WellShareKey {
  std::string_view key;            // empty for a name without a "c"
  const char* whyNone = nullptr;   // the failure of a name without a key; null for one with a key
  bool parsed = false;             // a key no map can hold looks up nothing
  std::int64_t cell = 0, layer = 0;
  bool irrigation = false;
};
WellShareKey wellShareKey(std::string_view name, std::string_view use);

// One of many keys to look up at once: its cell and layer, and the slot its
// share goes to.
struct ShareLookup {
  std::int64_t cell;
  std::int64_t layer;
  std::size_t slot;
};

// The order of lookups by key (keyBefore), as findShares takes them.
inline bool lookupBefore(const ShareLookup& a, const ShareLookup& b) {
  return keyBefore({a.cell, a.layer}, {b.cell, b.layer});
}

// The share keys of the wells of both tables, by the map their use chooses,
// each lookup's slot counting the wells of the irrigation table and then of
// the semi table; sorted by key. A name without a key, or with one that no
// map can hold, looks up nothing (it fails when its line is built).
struct WellKeys {
  std::vector<ShareLookup> irrigation, domestic;
};
WellKeys wellKeys(const WellTables& wells);

// The same a table at a time, for a table read beside the other: the keys
// of one table's wells, slots counting from its first well; then the keys
// of both, the semi table's slots following the irrigationWells wells of
// the irrigation table's (what wellKeys gives).
WellKeys keysOfWells(const CellProps& table);
WellKeys joinWellKeys(WellKeys irrigation, WellKeys semi, std::size_t irrigationWells);

// The keys of lookups, each once, in their order: what a share map needs to
// keep for them.
std::vector<ShareKey> keysOf(const std::vector<ShareLookup>& lookups);
