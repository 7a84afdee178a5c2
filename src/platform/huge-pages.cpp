#include "platform/huge-pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr int kAskHuge = MADV_HUGEPAGE, kAskSmall = MADV_NOHUGEPAGE;
#else
constexpr int kAskHuge = 0, kAskSmall = 0;
#endif

// Asks advice of the whole huge pages inside [start, start + bytes).
void adviseWholeHugePages([[maybe_unused]] std::uintptr_t start, [[maybe_unused]] std::size_t bytes,
                          [[maybe_unused]] int advice) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (start == 0 || bytes < 2 * kHugePage || start > UINTPTR_MAX - bytes) return;
  // Two huge pages' worth always holds one whole huge page.
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  // A refusal (no transparent huge pages in this kernel) changes nothing.
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
#endif
}

}  // namespace

void adviseHugePages(const void* data, std::size_t bytes) {
  adviseWholeHugePages(reinterpret_cast<std::uintptr_t>(data), bytes, kAskHuge);
}

void adviseSmallPages(std::uintptr_t begin, std::size_t bytes) { adviseWholeHugePages(begin, bytes, kAskSmall); }
