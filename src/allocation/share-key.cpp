#include "allocation/share-key.h"

#include <cstddef>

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

