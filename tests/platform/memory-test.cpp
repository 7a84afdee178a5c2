#include "platform/memory.h"

#include <gtest/gtest.h>

#include "platform/features.h"

#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

// The room of values was asked to be backed by huge pages: at least pages
// whole ones of it, in a build that tunes its memory; none in one that does
// not.
[[maybe_unused]] void expectHugePagesAskedFor(const std::vector<double>& values, std::uintptr_t pages) {
  const auto from = reinterpret_cast<std::uintptr_t>(values.data());
  const std::uintptr_t marked = markedBytes(from, from + values.capacity() * sizeof(double));
  if (kMemoryTuned) {
    EXPECT_GE(marked, pages * kHuge);
  } else {
    EXPECT_EQ(marked, 0u);
  }
}
#endif

// Only the whole huge pages inside a list are asked for, never a page
// beyond it; a list shorter than two huge pages asks for nothing; and a
// build that does not tune its memory asks for none at all.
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
    EXPECT_EQ(spans, kMemoryTuned ? c.spans : decltype(c.spans){}) << c.start << " " << c.bytes;
    (void)::madvise(mapped, kMapped, MADV_NOHUGEPAGE);  // cleared for the next case
  }
  ::munmap(mapped, kMapped);
#endif
}

// A vector's reserved room is asked for by its bytes, not its elements: of
// 8 MiB of doubles, the three or four whole huge pages inside (none in a
// build that does not tune its memory).
TEST(HugePages, AVectorsReservedRoomByItsBytes) {
#ifndef __linux__
  GTEST_SKIP() << "huge pages are asked for on Linux only";
#else
  if (!kernelHasHugePages()) GTEST_SKIP() << "a kernel without transparent huge pages";
  std::vector<double> values;
  values.reserve(std::size_t{1} << 20);
  adviseHugePagesFor(values);
  expectHugePagesAskedFor(values, 3);
#endif
}

#if defined(__linux__) && defined(__GLIBC__)
// Sets the limits of the address space and of the data segment, soft and
// hard, that the allocator's arena is kept by (RLIM_INFINITY: none).
bool setMemoryLimits(rlim_t addressSpace, rlim_t data) {
  const rlimit as{addressSpace, addressSpace}, segment{data, data};
  return ::setrlimit(RLIMIT_AS, &as) == 0 && ::setrlimit(RLIMIT_DATA, &segment) == 0;
}

// Whether a process may be given those limits: not where the tests run under
// a hard limit (a batch system's, a test runner's) that only a privileged
// process may lift.
[[maybe_unused]] bool memoryLimitsCanBeSet(rlim_t addressSpace, rlim_t data) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(setMemoryLimits(addressSpace, data) ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Ends the child process of a death test: with 0 when there are no
// failures, else with 1 and the failures on its standard error, which the
// test then shows.
[[noreturn, maybe_unused]] void exitWith(const std::string& failures) {
  std::fputs(failures.c_str(), stderr);
  std::_Exit(failures.empty() ? 0 : 1);
}

// A limit far above what these tests take, within any hard limit they run
// under.
[[maybe_unused]] rlim_t generousLimit(int resource) {
  rlimit now{};
  const rlim_t generous = rlim_t{64} << 30;
  return ::getrlimit(resource, &now) == 0 && now.rlim_max < generous ? now.rlim_max : generous;
}
#endif

// While a pass has the heap in huge pages, the lists it makes under 2 MiB
// (a layer's positions, say) come from the room marked for huge pages; after
// the pass, that room is marked no more, and lists filled only in part take
// small pages again. In a process of its own without memory limits, whatever
// limits the tests run under.
TEST(HugePages, TheHeapWhileAPassAsksForThem) {
#if !defined(__linux__) || !defined(__GLIBC__) || PM_SANITIZED
  GTEST_SKIP() << "glibc's own allocator on Linux only";
#else
  if (!kMemoryTuned) GTEST_SKIP() << "a build that does not tune its memory (PM_TUNE_MEMORY) makes no heap";
  if (!kernelHasHugePages()) GTEST_SKIP() << "a kernel without transparent huge pages";
  if (!memoryLimitsCanBeSet(RLIM_INFINITY, RLIM_INFINITY)) {
    GTEST_SKIP() << "the tests run under a hard memory limit that cannot be lifted, and under one the allocator is "
                    "left as it is";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!setMemoryLimits(RLIM_INFINITY, RLIM_INFINITY)) exitWith("the memory limits could not be lifted\n");
        keepOneAllocatorArena();
        std::string failures;
        const auto expect = [&](bool holds, const std::string& what) {
          if (!holds) failures += what + "\n";
        };
        std::uintptr_t begin = 0;
        std::size_t bytes = 0;
        {
          const HeapInHugePages heap;
          begin = heap.begin;
          bytes = heap.bytes;
          if (bytes != HeapInHugePages::kHugeHeapBytes) {
            exitWith("the heap in huge pages has " + std::to_string(bytes) + " bytes\n");
          }
          const std::uintptr_t marked = markedBytes(begin, begin + bytes);
          expect(marked >= bytes - 2 * kHuge, std::to_string(marked) + " bytes of the heap marked for huge pages");
          std::vector<std::vector<std::uint64_t>> lists(16);
          std::size_t inside = 0;
          for (auto& list : lists) {
            list.reserve(100000);
            const auto at = reinterpret_cast<std::uintptr_t>(list.data());
            inside += at >= begin && at + list.capacity() * sizeof(std::uint64_t) <= begin + bytes;
          }
          expect(inside >= 12, std::to_string(inside) + " of 16 lists inside the heap in huge pages");
          // The mmap threshold is back at 2 MiB: a block larger than the room
          // left gets a mapping of its own, not more heap (in the heap, a list
          // that grows would leave its old block behind).
          const std::size_t largeBytes = bytes + (std::size_t{1} << 19);
          void* const large = std::malloc(largeBytes);
          if (large == nullptr) exitWith("no large block\n");
          const auto at = reinterpret_cast<std::uintptr_t>(large);
          expect(!(at < begin + bytes && at + largeBytes > begin), "the large block overlaps the heap in huge pages");
          std::free(large);
        }
        expect(hugePageSpans(begin, begin + bytes).empty(), "the heap is still marked for huge pages after the pass");
        exitWith(failures);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

// The arena is kept, and the heap put in huge pages, only where neither the
// address space nor the data segment is limited: with one of them limited
// alone the allocator is left as it is; and always in a build that does not
// tune its memory. Each in a process of its own with
// exactly those limits, whatever limits the tests run under; a case that
// such a limit makes impossible is left out.
TEST(HugePages, TheArenaIsKeptOnlyWithoutMemoryLimits) {
#if !defined(__linux__) || !defined(__GLIBC__) || PM_SANITIZED
  GTEST_SKIP() << "glibc's own allocator on Linux only";
#else
  const struct {
    const char* name;
    rlim_t addressSpace, data;
    bool kept;
  } cases[] = {
      {"no limit", RLIM_INFINITY, RLIM_INFINITY, true},
      {"the address space alone", generousLimit(RLIMIT_AS), RLIM_INFINITY, false},
      {"the data segment alone", RLIM_INFINITY, generousLimit(RLIMIT_DATA), false},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<std::string> leftOut;
  for (const auto& c : cases) {
    if (!memoryLimitsCanBeSet(c.addressSpace, c.data)) {
      leftOut.push_back(c.name);
      continue;
    }
    EXPECT_EXIT(
        {
          if (!setMemoryLimits(c.addressSpace, c.data)) exitWith("the memory limits could not be set\n");
          keepOneAllocatorArena();
          const HeapInHugePages heap;
          const std::size_t expected = c.kept && kMemoryTuned ? HeapInHugePages::kHugeHeapBytes : 0;
          exitWith(heap.bytes == expected ? ""
                                          : "the heap in huge pages has " + std::to_string(heap.bytes) + " bytes\n");
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
  if (leftOut.size() == std::size(cases)) {
    GTEST_SKIP() << "the tests run under a hard memory limit that cannot be lifted";
  }
  for (const std::string& name : leftOut) {
    std::cout << "left out under the tests' own hard memory limit: " << name << "\n";
  }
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

// A list read from a file reserves one element more than the file's bytes
// can hold, at the least size an element takes, and never more than its
// most; a file too large for the count to be told (a sparse one's size) is
// the most, not a count that wrapped round.
TEST(Memory, ElementsToReserveFromAFilesSize) {
  const struct {
    std::uint64_t fileBytes, bytesPerElement, mostElements;
    std::size_t reserved;
  } cases[] = {
      {0, 6, 100, 1},                                  // an empty file: the one more
      {11, 2, 100, 6},                                 // a part of an element left over counts for none
      {12, 2, 100, 7},
      {593, 6, 100, 99},                               // just under the most
      {594, 6, 100, 100},                              // at it
      {6000, 6, 100, 100},                             // far beyond it
      {UINT64_MAX, 1, std::uint64_t{1} << 22, std::size_t{1} << 22},
      {UINT64_MAX, 24, UINT64_MAX >> 8, static_cast<std::size_t>(UINT64_MAX >> 8)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elementsToReserve(c.fileBytes, c.bytesPerElement, c.mostElements), c.reserved)
        << c.fileBytes << " bytes, " << c.bytesPerElement << " an element, at most " << c.mostElements;
  }
}

// Where memory is not limited, a list reserves what its file can hold, up
// to what the machine's memory holds: a table just past a reserve's most
// under a limit (4,200,000 rows of 16 bytes, from a file of 6 bytes a row or
// more) reserves as one just under it does, once. Under a limit on address
// space or data, where the memory is not known, or holds fewer elements than
// the most under a limit, the most is the one under a limit.
TEST(Memory, MostToReserveByTheLimitsAndTheMemory) {
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
  constexpr std::uint64_t kLimited = std::uint64_t{1} << 22;
  const struct {
    std::uint64_t fileBytes, bytesPerElement, elementBytes;
    bool limited;
    std::uint64_t memoryBytes;
    std::size_t reserved;
  } cases[] = {
      {6 * 4190000, 6, 16, false, 16 * GiB, 4190001},
      {6 * 4200000, 6, 16, false, 16 * GiB, 4200001},
      {6 * 4200000, 6, 16, true, 16 * GiB, kLimited},
      {6 * 4190000, 6, 16, true, 16 * GiB, 4190001},
      {6 * 100, 6, 16, true, 16 * GiB, 101},                  // a table under the most, limited or not
      {6 * 4200000, 6, 16, false, 0, kLimited},               // the memory not known
      {6 * 4200000, 6, 16, false, 16 * kLimited - 1, kLimited},  // fewer than the most fit in memory
      {6 * 4200000, 6, 16, false, 16 * (kLimited + 7), kLimited + 7},  // more than the most, less than the file
      {UINT64_MAX, 6, 16, false, 16 * GiB, GiB},              // a sparse file: what the memory holds
      {UINT64_MAX, 2, 8, false, UINT64_MAX, static_cast<std::size_t>(UINT64_MAX / 8)},
  };
  for (const auto& c : cases) {
    const std::uint64_t most = mostToReserve(c.elementBytes, kLimited, c.limited, c.memoryBytes);
    EXPECT_EQ(elementsToReserve(c.fileBytes, c.bytesPerElement, most), c.reserved)
        << c.fileBytes << " bytes, " << c.elementBytes << " an element, limited " << c.limited << ", memory "
        << c.memoryBytes;
  }
}

// A list grown beyond its room by one element takes twice the room, and
// where it is large its new block is asked for in huge pages as a reserve
// is (none in a build that does not tune its memory).
TEST(HugePages, AListGrownBeyondItsRoomAsksForThemAgain) {
  std::vector<double> values;
  std::vector<std::size_t> rooms;
  for (std::size_t k = 0; k < (std::size_t{1} << 20) + 1; ++k) {
    growForOneMore(values);
    if (rooms.empty() || rooms.back() != values.capacity()) rooms.push_back(values.capacity());
    values.push_back(static_cast<double>(k));
  }
  ASSERT_EQ(rooms.size(), 22u);
  for (std::size_t k = 0; k < rooms.size(); ++k) EXPECT_EQ(rooms[k], std::size_t{1} << k) << k;
  EXPECT_EQ(values[12345], 12345.0);
  EXPECT_EQ(values.back(), static_cast<double>(std::size_t{1} << 20));
#ifdef __linux__
  if (!kernelHasHugePages()) GTEST_SKIP() << "a kernel without transparent huge pages";
  // 16 MiB of doubles: seven or eight whole huge pages inside.
  expectHugePagesAskedFor(values, 7);
#endif
}

// One buffer given back is kept, for the next one taken of as many bytes;
// one of other bytes is a buffer of its own, and a second given back while
// one is kept is freed, not kept in place of the first. In a process of its
// own, so that no buffer of an earlier test is kept, nor one of this test
// for a later one.
TEST(Memory, OneBufferGivenBackIsKeptForTheNextOfItsSize) {
  if (!kMemoryTuned) {
    GTEST_SKIP() << "a build that does not tune its memory keeps no buffer (and the allocator may hand a freed one "
                    "back all the same)";
  }
#if !GTEST_HAS_DEATH_TEST || defined(_WIN32)
  GTEST_SKIP() << "not on Windows, whose tests run under Wine: no child process of a test is tried there";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string failures;
        const auto expect = [&](bool holds, const char* what) {
          if (!holds) failures += std::string(what) + "\n";
        };
        constexpr std::size_t kBytes = 100000;
        char* const first = takeBuffer(kBytes);
        char* const second = takeBuffer(kBytes);
        expect(first != nullptr && second != nullptr && first != second, "two buffers taken at once are two");
        std::memset(first, 'x', kBytes);
        giveBackBuffer(first, kBytes);
        giveBackBuffer(second, kBytes);  // freed: one is kept already
        char* const other = takeBuffer(kBytes / 2);
        expect(other != first, "a buffer of other bytes is the one kept");
        char* const again = takeBuffer(kBytes);
        expect(again == first, "the buffer kept is not the one given back first");
        expect(again != nullptr && again[kBytes - 1] == 'x', "the buffer kept lost its bytes");
        char* const fresh = takeBuffer(kBytes);
        expect(fresh != first, "the buffer kept is taken twice");
        for (char* buffer : {other, again, fresh}) std::free(buffer);
        std::fputs(failures.c_str(), stderr);
        std::_Exit(failures.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

// Elements made without a value: in a build that tunes its memory they are
// left unwritten, to be set before they are read (and are not looked at
// here); otherwise they are zeros, as from std::allocator, even where the
// room held other elements before. Elements made with a value have it
// either way.
TEST(Memory, UnfilledElementsAreZerosOnlyInABuildThatDoesNotTune) {
  struct Row {
    std::uint32_t cell, layer;
    double number;
  };
  std::vector<Row, UnfilledAllocator<Row>> rows;
  rows.resize(1000, Row{7, 8, 9.5});
  rows.push_back(Row{1, 2, 3.5});
  EXPECT_EQ(rows.back().layer, 2u);
  EXPECT_EQ(rows[999].number, 9.5);
  const Row* const room = rows.data();
  rows.clear();
  rows.resize(1000);
  ASSERT_EQ(rows.data(), room);  // the same room, which held the rows before
  if (kMemoryTuned) return;
  std::size_t zeros = 0;
  for (const Row& row : rows) zeros += row.cell == 0 && row.layer == 0 && row.number == 0.0;
  EXPECT_EQ(zeros, rows.size());
}

}  // namespace
