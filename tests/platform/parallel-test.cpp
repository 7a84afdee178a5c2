#include "platform/parallel.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/error.h"
#include "test-dir.h"

namespace {

TEST(RunConcurrently, TheLowestFailingJobWins) {
  for (const std::size_t count : {1u, 2u, 7u, 64u}) {
    std::vector<int> done(count, 0);
    const std::string failure = failureOf([&] {
      runConcurrently(count, [&](std::size_t i) {
        done[i] = 1;
        if (i % 3 == 0 && i > 0) throw Error("job " + std::to_string(i));
      });
    });
    EXPECT_EQ(failure, count > 3 ? "job 3" : "no failure") << count;
    for (std::size_t i = 0; i < count && i <= 3; ++i) EXPECT_EQ(done[i], 1) << i;
  }
}

// A job that runs out of memory is never run again: whatever it did before
// it failed stays done, so a second run of it would add to that. Its failure
// is thrown as any other, the lowest index winning.
TEST(RunConcurrently, AJobOutOfMemoryRunsOnce) {
  constexpr std::size_t kJobs = 8;
  std::vector<std::atomic<int>> runs(kJobs);
  EXPECT_EQ(failureOf([&] {
              runConcurrently(kJobs, [&](std::size_t i) {
                ++runs[i];
                if (i == 2) throw outOfMemoryWhileReading("big.ref");
                if (i == 5) throw Error("a later job fails for good");
              });
            }),
            "out of memory while reading big.ref");
  for (std::size_t i = 0; i < kJobs; ++i) EXPECT_LE(runs[i], 1) << i;
  EXPECT_EQ(runs[2], 1);
}

// An attempt that runs out of memory on several threads runs again, from
// the start, on one: what the first attempt made is not seen by the second,
// and a failure of the second is the one thrown. Any other failure, and
// running out of memory on one thread, is thrown at once.
TEST(OnThreadsOrOne, RunsOutOfMemoryOnlyOnce) {
  struct Case {
    std::size_t threads;
    bool failsAlone;     // runs out of memory on one thread too
    bool failsOnSeveral;  // runs out of memory on several threads
    std::vector<std::size_t> attempts;
    std::string outcome;
  };
  limitThreads(SIZE_MAX);
  if (coreCount() < 2) GTEST_SKIP() << "one core: there is one thread whatever is planned";
  const std::size_t n = std::min<std::size_t>(coreCount(), 4);  // several threads
  const Case cases[] = {
      {n, false, true, {n, 1}, "made on 1 thread"},
      {2, false, true, {2, 1}, "made on 1 thread"},
      {n, true, true, {n, 1}, "out of memory while reading alone.ref"},
      {n, false, false, {n}, "made on " + std::to_string(n) + " thread"},
      {1, true, true, {1}, "out of memory while reading alone.ref"},
      {1, false, true, {1}, "made on 1 thread"},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> attempts;
    std::string outcome;
    const std::string failure = failureOf([&] {
      outcome = onThreadsOrOne(c.threads, [&] {
        attempts.push_back(coreCount());
        std::string made = "made on ";  // what an attempt builds before it fails
        if (coreCount() > 1 && c.failsOnSeveral) throw std::bad_alloc();
        if (c.failsAlone) throw outOfMemoryWhileReading("alone.ref");
        return made + std::to_string(coreCount()) + " thread";
      });
    });
    EXPECT_EQ(failure == "no failure" ? outcome : failure, c.outcome) << c.threads;
    EXPECT_EQ(attempts, c.attempts) << c.threads;
  }
  EXPECT_EQ(failureOf([] { onThreadsOrOne(4, []() -> int { throw Error("a line failed"); }); }), "a line failed");
  limitThreads(SIZE_MAX);
}

// The jobs run at the same time: a job that waits for another one started
// after it is not kept waiting (one after another, it would wait for ever).
TEST(RunConcurrently, JobsRunAtTheSameTime) {
  if (coreCount() < 2) GTEST_SKIP() << "one core: the jobs run one at a time";
  std::atomic<bool> secondStarted{false};
  std::atomic<bool> firstSawSecond{false};
  runConcurrently(2, [&](std::size_t i) {
    if (i == 1) {
      secondStarted = true;
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!secondStarted && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    firstSawSecond = secondStarted.load();
  });
  EXPECT_TRUE(firstSawSecond);
}

// Jobs run side by side share out the cores: a job that runs jobs of its own
// (a table read in pieces beside the other table) starts threads only for
// its share, so that no more threads run at once than there are cores. The
// calling thread has all of them again afterwards.
TEST(RunConcurrently, JobsSideBySideShareTheCores) {
  limitThreads(SIZE_MAX);
  const std::size_t cores = std::min<std::size_t>(coreCount(), 6);
  if (cores < 2) GTEST_SKIP() << "one core: the jobs run one at a time";
  limitThreads(cores);
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{3}, cores + 2}) {
    std::vector<std::size_t> seen(count), seenByAJobAlone(count);
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    runConcurrently(count, [&](std::size_t i) {
      seen[i] = coreCount();
      // A job run alone keeps the share of the job that runs it.
      runConcurrently(1, [&](std::size_t) { seenByAJobAlone[i] = coreCount(); });
      runConcurrently(4 * cores, [&](std::size_t) {
        const int now = ++running;
        for (int most = mostRunning; now > most && !mostRunning.compare_exchange_weak(most, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --running;
      });
    });
    const std::size_t share = count == 1 ? cores : std::max<std::size_t>(1, cores / std::min(count, cores));
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(seen[i], share) << count << " jobs, job " << i;
      EXPECT_EQ(seenByAJobAlone[i], share) << count << " jobs, job " << i;
    }
    EXPECT_LE(mostRunning.load(), static_cast<int>(cores)) << count << " jobs";
    EXPECT_EQ(coreCount(), cores) << count << " jobs";
  }
  limitThreads(SIZE_MAX);
}

// Work runs on a thread of its own, and where none with the stack asked for
// can be started, on the calling thread: it runs either way, its failure
// thrown here.
TEST(RunOnOwnStack, RunsWhereverAThreadCanBeHad) {
  for (const std::size_t stack : {threadStackSize(), std::numeric_limits<std::size_t>::max() / 2}) {
    int runs = 0;
    runOnOwnStack([&] { ++runs; }, stack);
    EXPECT_EQ(runs, 1) << stack;
    EXPECT_EQ(failureOf([&] { runOnOwnStack([] { throw Error("from the work"); }, stack); }), "from the work");
  }
}

#ifdef __linux__
// A thread held to one core (taskset, a batch system) gets one thread.
TEST(CoreCount, FollowsTheCoresThisProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const std::size_t pinned = coreCount();
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, 1u);
  EXPECT_EQ(coreCount(), static_cast<std::size_t>(CPU_COUNT(&all)));
}
#endif

}  // namespace
