#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
