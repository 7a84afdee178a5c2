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

}  // namespace
