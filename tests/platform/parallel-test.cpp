#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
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

// A job that runs out of memory while others run is tried again once they
// have all finished; when it fails again, that failure is the one thrown.
TEST(RunConcurrently, AJobOutOfMemoryIsTriedAgainAlone) {
  if (coreCount() < 2) GTEST_SKIP() << "one core: the jobs run one at a time anyway";
  constexpr std::size_t kJobs = 8;
  std::atomic<std::size_t> finished{0};
  std::atomic<int> tries{0};
  std::size_t finishedAtRetry = 0;
  runConcurrently(kJobs, [&](std::size_t i) {
    if (i == 0 && tries++ == 0) throw std::bad_alloc();
    if (i == 0) finishedAtRetry = finished;
    ++finished;
  });
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(finishedAtRetry, kJobs - 1);

  EXPECT_EQ(failureOf([&] {
              runConcurrently(kJobs, [&](std::size_t i) {
                if (i == 2) throw outOfMemoryWhileReading("big.ref");
                if (i == 5) throw Error("a later job fails for good");
              });
            }),
            "out of memory while reading big.ref");
}

}  // namespace
