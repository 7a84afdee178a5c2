#include "platform/memory.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/parallel.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

// Where the C library's allocator is glibc's and the build tunes its memory,
// the arena can be kept and its heap put in huge pages; huge pages are asked
// for on Linux alone.
#if PM_TUNE_MEMORY && defined(__GLIBC__)
#define PM_KEEP_ARENA 1
#else
#define PM_KEEP_ARENA 0
#endif
#if PM_TUNE_MEMORY && defined(__linux__) && defined(MADV_HUGEPAGE)
#define PM_ADVISE_PAGES 1
#else
#define PM_ADVISE_PAGES 0
#endif

namespace {

#if PM_ADVISE_PAGES
constexpr int kAskHuge = MADV_HUGEPAGE, kAskSmall = MADV_NOHUGEPAGE;
#else
constexpr int kAskHuge = 0, kAskSmall = 0;
#endif

// Asks advice of the whole huge pages inside [start, start + bytes).
void adviseWholeHugePages([[maybe_unused]] std::uintptr_t start, [[maybe_unused]] std::size_t bytes,
                          [[maybe_unused]] int advice) {
#if PM_ADVISE_PAGES
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (start == 0 || bytes < 2 * kHugePage || start > UINTPTR_MAX - bytes) return;
  // Two huge pages' worth always holds one whole huge page.
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  // A refusal (no transparent huge pages in this kernel) changes nothing.
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
#endif
}

#if PM_KEEP_ARENA
// Blocks from this size on get mappings of their own, once the arena is kept.
constexpr int kMmapThreshold = 2 << 20;
bool arenaKept = false;
#endif

#if PM_TUNE_MEMORY
std::mutex spareLock;
char* spare = nullptr;
std::size_t spareBytes = 0;
#endif

}  // namespace

void keepOneAllocatorArena() {
#if PM_KEEP_ARENA
  mallopt(M_ARENA_MAX, 1);
  const MemoryLimits limits = memoryLimits();
  if (limits.addressSpace != UINT64_MAX || limits.data != UINT64_MAX) return;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  arenaKept = true;
#endif
}

HeapInHugePages::HeapInHugePages() {
#if PM_KEEP_ARENA && defined(__linux__)
  if (!arenaKept) return;
  // A block just under the mmap threshold, raised for it, comes from the
  // heap; freed, it stays there (nothing is trimmed), the room that the next
  // blocks are carved from. The huge pages are a property of the mapping, so
  // they are asked for before it is freed.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHugeHeapBytes + (1 << 20)));
  void* grown = std::malloc(kHugeHeapBytes);
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  if (grown == nullptr) return;
  adviseHugePages(grown, kHugeHeapBytes);
  begin = reinterpret_cast<std::uintptr_t>(grown);
  bytes = kHugeHeapBytes;
  std::free(grown);
#endif
}

HeapInHugePages::~HeapInHugePages() {
  if (bytes != 0) adviseSmallPages(begin, bytes);
}

void adviseHugePages(const void* data, std::size_t bytes) {
  adviseWholeHugePages(reinterpret_cast<std::uintptr_t>(data), bytes, kAskHuge);
}

void adviseSmallPages(std::uintptr_t begin, std::size_t bytes) { adviseWholeHugePages(begin, bytes, kAskSmall); }

std::size_t elementsToReserve(std::uint64_t fileBytes, std::uint64_t bytesPerElement, std::uint64_t mostElements) {
  const std::uint64_t fit = fileBytes / bytesPerElement;
  return static_cast<std::size_t>(fit < mostElements ? fit + 1 : mostElements);
}

std::uint64_t mostToReserve(std::uint64_t elementBytes, std::uint64_t limitedMost, bool memoryLimited,
                            std::uint64_t memoryBytes) {
  if (memoryLimited || elementBytes == 0) return limitedMost;
  const std::uint64_t fit = memoryBytes / elementBytes;
  return fit > limitedMost ? fit : limitedMost;
}

namespace {

// This machine's memory, where a reserve's pages that are never written
// cost nothing: 0 where it is not known, and where each reserved page counts
// against the memory the system may hand out (Linux with overcommit_memory
// 2, Windows, which commits what it allocates): there a reserve far beyond
// what is read could fail a later allocation that would have been had.
std::uint64_t memoryForReserves() {
  std::uint64_t memoryBytes = 0;
#if defined(__linux__) && defined(_SC_PHYS_PAGES)
  if (std::FILE* overcommit = std::fopen("/proc/sys/vm/overcommit_memory", "r")) {
    const int mode = std::fgetc(overcommit);
    std::fclose(overcommit);
    if (mode == '2') return 0;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageBytes = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageBytes > 0 &&
      static_cast<std::uint64_t>(pages) <= UINT64_MAX / static_cast<std::uint64_t>(pageBytes)) {
    memoryBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageBytes);
  }
#endif
  return memoryBytes;
}

}  // namespace

std::uint64_t mostToReserveHere(std::uint64_t elementBytes, std::uint64_t limitedMost) {
  // Neither changes during a run; read once.
  static const std::uint64_t memoryBytes = memoryForReserves();
  const MemoryLimits limits = memoryLimits();
  const bool limited = limits.addressSpace != UINT64_MAX || limits.data != UINT64_MAX;
  return mostToReserve(elementBytes, limitedMost, limited, memoryBytes);
}

char* takeBuffer(std::size_t bytes) {
#if PM_TUNE_MEMORY
  {
    const std::lock_guard<std::mutex> lock(spareLock);
    if (spare != nullptr && spareBytes == bytes) return std::exchange(spare, nullptr);
  }
#endif
  return static_cast<char*>(std::malloc(bytes));
}

void giveBackBuffer(char* buffer, std::size_t bytes) {
#if PM_TUNE_MEMORY
  if (buffer != nullptr) {
    const std::lock_guard<std::mutex> lock(spareLock);
    if (spare == nullptr) {
      spare = buffer;
      spareBytes = bytes;
      return;
    }
  }
#else
  (void)bytes;
#endif
  std::free(buffer);
}
