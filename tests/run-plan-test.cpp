#include "run-plan.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/parallel.h"

namespace {

// The threads a run plans from its memory limits: the cores while there is
// room, fewer as the room shrinks, one when the limit leaves nothing beyond
// twice what one thread needs.
TEST(PlannedThreads, FollowTheMemoryLimits) {
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  const std::uint64_t need = 100 * MiB;
  const std::uint64_t perThreadData = threadStackSize() + 4 * MiB;
  const std::uint64_t perThreadSpace = perThreadData + 64 * MiB;
  const auto limits = [](std::uint64_t space, std::uint64_t data) {
    MemoryLimits l;
    l.addressSpace = space;
    l.data = data;
    return l;
  };
  const struct {
    MemoryLimits limits;
    std::size_t cores, threads;
  } cases[] = {
      {limits(UINT64_MAX, UINT64_MAX), 16, 16},
      {limits(UINT64_MAX, UINT64_MAX), 1, 1},
      {limits(UINT64_MAX, 2 * need), 16, 1},
      {limits(2 * need, UINT64_MAX), 16, 1},
      {limits(UINT64_MAX, 2 * need + 3 * perThreadData), 16, 4},
      {limits(UINT64_MAX, 2 * need + 3 * perThreadData - 1), 16, 3},
      {limits(2 * need + 3 * perThreadSpace, UINT64_MAX), 16, 4},
      {limits(2 * need + 3 * perThreadSpace, 2 * need + 1 * perThreadData), 16, 2},
      {limits(UINT64_MAX, 2 * need + 100 * perThreadData), 16, 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plannedThreads(c.cores, c.limits, need), c.threads)
        << c.limits.addressSpace << " " << c.limits.data << " " << c.cores;
  }
  EXPECT_EQ(plannedThreads(8, limits(UINT64_MAX, UINT64_MAX), UINT64_MAX), 8u);
  EXPECT_EQ(plannedThreads(0, limits(UINT64_MAX, UINT64_MAX), need), 1u);
  EXPECT_EQ(plannedThreads(8, limits(UINT64_MAX, 1 << 30), UINT64_MAX), 1u);
}

// The plan's rules in one table: the cores (the affinity or the CPU quota,
// whichever is fewer), the memory limits of the process and of its cgroup,
// and what one thread needs. A cgroup's memory counts against the threads as
// the data limit does, their arenas' reserve not at all; the smallest room
// of any limit decides.
TEST(PlannedThreads, FollowTheCgroupMemoryLimitAsTheData) {
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kNone = UINT64_MAX;
  const std::uint64_t perThread = threadStackSize() + 4 * MiB;
  const std::uint64_t perThreadSpace = perThread + 64 * MiB;
  const struct {
    std::size_t cores;
    std::uint64_t addressSpace, data, cgroup, need;
    std::size_t threads;
  } cases[] = {
      {2, kNone, kNone, kNone, 100 * MiB, 2},                             // a quota of two cores
      {64, kNone, kNone, 8192 * MiB, 100 * MiB, 64},                      // room for every core
      {64, kNone, kNone, 200 * MiB, 100 * MiB, 1},                        // no room beyond twice the need
      {64, kNone, kNone, 200 * MiB - 1, 100 * MiB, 1},
      {64, kNone, kNone, 200 * MiB + 5 * perThread, 100 * MiB, 6},        // room for five more threads
      {64, kNone, kNone, 200 * MiB + 5 * perThread - 1, 100 * MiB, 5},
      {4, kNone, kNone, 200 * MiB + 5 * perThread, 100 * MiB, 4},         // the cores are fewer
      {64, kNone, 200 * MiB + 2 * perThread, 200 * MiB + 5 * perThread, 100 * MiB, 3},  // data is tighter
      {64, kNone, 200 * MiB + 7 * perThread, 200 * MiB + 5 * perThread, 100 * MiB, 6},  // the cgroup is
      {64, 200 * MiB + 3 * perThreadSpace, kNone, 200 * MiB + 5 * perThread, 100 * MiB, 4},
      {64, kNone, kNone, 16 * MiB + 3 * perThread, 8 * MiB, 4},           // a small model
      {64, kNone, kNone, 8192 * MiB, 4096 * MiB, 1},                      // a model the size of the limit
      {64, kNone, kNone, 8192 * MiB, kNone, 1},                           // a need past counting
  };
  for (const auto& c : cases) {
    MemoryLimits limits;
    limits.addressSpace = c.addressSpace;
    limits.data = c.data;
    limits.cgroup = c.cgroup;
    EXPECT_EQ(plannedThreads(c.cores, limits, c.need), c.threads)
        << c.cores << " " << c.addressSpace << " " << c.data << " " << c.cgroup << " " << c.need;
  }
}

// One thread per mebibyte of input, one at least: a model of a few
// kilobytes starts none of its own.
TEST(PlannedThreads, AsManyAsTheWorkKeepsBusy) {
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  const struct {
    std::uint64_t tableBytes, arrayBytes;
    std::size_t threads;
  } cases[] = {{0, 0, 1}, {5000, 20000, 1}, {MiB - 1, 0, 1}, {MiB, 0, 1}, {MiB, MiB - 1, 1}, {MiB, MiB, 2},
               {3 * MiB, 7 * MiB + 5, 10}, {UINT64_MAX, UINT64_MAX, static_cast<std::size_t>((UINT64_MAX - 1) / MiB)}};
  for (const auto& c : cases) {
    InputSurvey survey;
    survey.tableBytes = c.tableBytes;
    survey.arrayBytes = c.arrayBytes;
    EXPECT_EQ(threadsTheWorkKeepsBusy(survey), c.threads) << c.tableBytes << " " << c.arrayBytes;
  }
}

// The cores other runnable work leaves: all of them on a quiet machine, one
// beside a crowd that fills every core, never none.
TEST(PlannedThreads, TheCoresOtherWorkLeavesIdle) {
  const struct {
    std::size_t cores, others, idle;
  } cases[] = {{15, 0, 15}, {15, 3, 12}, {15, 14, 1}, {15, 15, 1}, {15, 400, 1}, {1, 0, 1}, {2, 1, 1}};
  for (const auto& c : cases) EXPECT_EQ(idleCores(c.cores, c.others), c.idle) << c.cores << " " << c.others;
}

}  // namespace
