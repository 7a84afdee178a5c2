#include "platform/huge-pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/parallel.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

#ifdef __linux__
// The spans of [from, to) that the system marks for huge pages ("hg" among
// the VmFlags of /proc/self/smaps), as offsets from `from`.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> hugePageSpans(std::uintptr_t from, std::uintptr_t to) {
  std::ifstream smaps("/proc/self/smaps");
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> spans;
  std::string line;
  std::uintptr_t begin = 0, end = 0;
  while (std::getline(smaps, line)) {
    std::uintptr_t b = 0, e = 0;
    char dash = 0;
    std::istringstream fields(line);
    if (fields >> std::hex >> b >> dash >> e && dash == '-') {
      begin = b;
      end = e;
    } else if (line.rfind("VmFlags:", 0) == 0 && line.find(" hg") != std::string::npos && begin < to && end > from) {
      spans.emplace_back(std::max(begin, from) - from, std::min(end, to) - from);
    }
  }
  return spans;
}

// How much of [from, to) the system marks for huge pages.
std::uintptr_t markedBytes(std::uintptr_t from, std::uintptr_t to) {
  std::uintptr_t marked = 0;
  for (const auto& [begin, end] : hugePageSpans(from, to)) marked += end - begin;
  return marked;
}

// Whether this kernel has transparent huge pages at all.
bool kernelHasHugePages() { return static_cast<bool>(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")); }

constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
#endif

// Only the whole huge pages inside a list are asked for, never a page
// beyond it; a list shorter than two huge pages asks for nothing.
TEST(HugePages, OnlyTheWholeHugePagesInsideAList) {
#ifndef __linux__
  GTEST_SKIP() << "huge pages are asked for on Linux only";
#else
  if (!kernelHasHugePages()) GTEST_SKIP() << "a kernel without transparent huge pages";
  constexpr std::size_t kMapped = 16 * kHuge;
  void* mapped = ::mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto base = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (base + kHuge - 1) & ~(kHuge - 1);  // a huge page boundary inside
  const struct {
    std::uintptr_t start;  // from aligned
    std::size_t bytes;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> spans;  // from aligned
  } cases[] = {
      {12345, 6 * kHuge, {{kHuge, 6 * kHuge}}},
      {0, 4 * kHuge, {{0, 4 * kHuge}}},
      {kHuge - 1, 2 * kHuge + 2, {{kHuge, 3 * kHuge}}},
      {100, 2 * kHuge - 1, {}},
      {4096, 2 * kHuge, {{kHuge, 2 * kHuge}}},  // two huge pages' worth, one whole inside
  };
  for (const auto& c : cases) {
    adviseHugePages(reinterpret_cast<const void*>(aligned + c.start), c.bytes);
    const auto spans = hugePageSpans(aligned, aligned + 12 * kHuge);
    EXPECT_EQ(spans, c.spans) << c.start << " " << c.bytes;
    (void)::madvise(mapped, kMapped, MADV_NOHUGEPAGE);  // cleared for the next case
  }
  ::munmap(mapped, kMapped);
#endif
}

// A vector's reserved room is asked for by its bytes, not its elements: of
// 8 MiB of doubles, the three or four whole huge pages inside.
TEST(HugePages, AVectorsReservedRoomByItsBytes) {
#ifndef __linux__
  GTEST_SKIP() << "huge pages are asked for on Linux only";
#else
  if (!kernelHasHugePages()) GTEST_SKIP() << "a kernel without transparent huge pages";
  std::vector<double> values;
  values.reserve(std::size_t{1} << 20);
  adviseHugePagesFor(values);
  const auto from = reinterpret_cast<std::uintptr_t>(values.data());
  EXPECT_GE(markedBytes(from, from + values.capacity() * sizeof(double)), 3 * kHuge);
#endif
}

// While a pass has the heap in huge pages, the lists it makes under 2 MiB
// (a layer's positions, say) come from the room marked for huge pages; after
// the pass, that room is marked no more, and lists filled only in part take
// small pages again.
TEST(HugePages, TheHeapWhileAPassAsksForThem) {
#if !defined(__linux__) || !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "glibc's own allocator on Linux only";
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  GTEST_SKIP() << "glibc's own allocator only";
#endif
#endif
  if (!kernelHasHugePages()) GTEST_SKIP() << "a kernel without transparent huge pages";
  const MemoryLimits limits = memoryLimits();
  if (limits.addressSpace != UINT64_MAX || limits.data != UINT64_MAX) {
    GTEST_SKIP() << "under a memory limit the allocator is left as it is";
  }
  keepOneAllocatorArena();
  std::uintptr_t begin = 0;
  std::size_t bytes = 0;
  {
    const HeapInHugePages heap;
    begin = heap.begin;
    bytes = heap.bytes;
    ASSERT_EQ(bytes, HeapInHugePages::kHugeHeapBytes);
    EXPECT_GE(markedBytes(begin, begin + bytes), bytes - 2 * kHuge);
    std::vector<std::vector<std::uint64_t>> lists(16);
    std::size_t inside = 0;
    for (auto& list : lists) {
      list.reserve(100000);
      const auto at = reinterpret_cast<std::uintptr_t>(list.data());
      inside += at >= begin && at + list.capacity() * sizeof(std::uint64_t) <= begin + bytes;
    }
    EXPECT_GE(inside, 12u);
    // The mmap threshold is back at 2 MiB: a block larger than the room left
    // gets a mapping of its own, not more heap (in the heap, a list that grows
    // would leave its old block behind).
    const std::size_t largeBytes = bytes + (std::size_t{1} << 19);
    void* const large = std::malloc(largeBytes);
    ASSERT_NE(large, nullptr);
    const auto at = reinterpret_cast<std::uintptr_t>(large);
    EXPECT_FALSE(at < begin + bytes && at + largeBytes > begin);
    std::free(large);
  }
  EXPECT_TRUE(hugePageSpans(begin, begin + bytes).empty());
#endif
}

// Where the arena is as the C library made it (under a memory limit, which
// keepOneAllocatorArena respects, or before it is called), the heap is left
// as it is: not grown, its thresholds not changed. In a process of its own,
// so that no test before it has kept the arena.
TEST(HugePages, TheHeapIsLeftAsItIsWhereTheArenaIsNotKept) {
#if !defined(__linux__) || !defined(__GLIBC__)
  GTEST_SKIP() << "glibc's own allocator on Linux only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const HeapInHugePages heap;
        std::_Exit(heap.bytes == 0 && heap.begin == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
