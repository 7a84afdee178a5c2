#include "allocation/share-map.h"

#include <cstddef>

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

bool keyBefore(const ShareEntry& a, std::int64_t cell, std::int64_t layer) {
  return (a.cell < cell) | ((a.cell == cell) & (a.layer < layer));
}

}  // namespace

bool parseShareKey(std::string_view key, std::int64_t& cell, std::int64_t& layer) {
  if (!key.starts_with('c')) return false;
  key.remove_prefix(1);
  if (!takeCanonicalNumber(key, cell) || !key.starts_with('l')) return false;
  key.remove_prefix(1);
  return takeCanonicalNumber(key, layer) && key.empty();
}

std::optional<double> findShare(const TPropMap& map, std::string_view key) {
  std::int64_t cell, layer;
  if (!parseShareKey(key, cell, layer)) return std::nullopt;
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
