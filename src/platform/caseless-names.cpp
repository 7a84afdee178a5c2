/*
 * Sizes the empty table by doubling, as probes mask with slots - 1.
 */
#include "platform/caseless-names.h"

CaselessNames caselessNames(std::size_t count) {
  // For 9 names, 16 < 18 gives 32.
  std::size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  return {std::vector<std::uint64_t>(slots, 0)};
}
