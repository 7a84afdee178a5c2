#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/features.h"

// An open table of names by their ASCII-caseless hash (asciiCaselessHash),
// which finds, for a name, the one entered before it that the caller takes
// for the same (by its text, or by its whole hash alone), without a map of
// texts. A slot holds the top half of a name's hash and the name's index
// plus one (0: empty), so a probe asks the caller about a name only for a
// hash whose top half matches. The index fits the low half: 2^32 names would
// take far more memory than any machine has.
struct CaselessNames {
  std::vector<std::uint64_t> slots;  // a power of two of them, at most half full
};

// A table with room for count names.
CaselessNames caselessNames(std::size_t count);

inline constexpr std::uint64_t kCaselessHashTop = 0xFFFFFFFF00000000u;

// The index a slot holds (SIZE_MAX for an empty one).
inline std::size_t caselessIndex(std::uint64_t slot) {
  return slot == 0 ? SIZE_MAX : static_cast<std::size_t>((slot & ~kCaselessHashTop) - 1);
}

// The slot of the name same(index) takes for one of that hash, or the empty
// slot where such a name would go.
template <class Same>
std::uint64_t& caselessSlot(CaselessNames& table, std::uint64_t hash, Same& same) {
  const std::size_t mask = table.slots.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    std::uint64_t& slot = table.slots[at];
    if (slot == 0 || ((slot & kCaselessHashTop) == (hash & kCaselessHashTop) && same(caselessIndex(slot)))) return slot;
  }
}

// Asks for the slot where a name of that hash starts its probe, so that it
// has come from memory by the name's turn: names met in no order ask for
// the one a few ahead.
inline void prefetchName(const CaselessNames& table, std::uint64_t hash) {
  PM_PREFETCH(&table.slots[hash & (table.slots.size() - 1)]);
}

// The index of the name entered before that same(index) takes for this one,
// of that hash; none being, index is entered for it, and returned.
template <class Same>
std::size_t enterName(CaselessNames& table, std::uint64_t hash, std::size_t index, Same same) {
  std::uint64_t& slot = caselessSlot(table, hash, same);
  if (slot != 0) return caselessIndex(slot);
  slot = (hash & kCaselessHashTop) | (index + 1);
  return index;
}

// The index of the name entered that same(index) takes for one of that
// hash, or SIZE_MAX for none.
template <class Same>
std::size_t findName(CaselessNames& table, std::uint64_t hash, Same same) {
  return caselessIndex(caselessSlot(table, hash, same));
}
