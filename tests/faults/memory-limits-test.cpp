// Runs under the memory and stack limits that batch systems set (ulimit -d,
// -v, -s), each alone, whatever limits the tests themselves run under: on
// all cores a run gives exactly what it gives on one core, bytes or failure,
// from well below the least limit under which one core succeeds to far above
// it, where several threads are planned. Never a signal, never output with
// lines of a failed attempt in it.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "faults/child-process.h"
#include "model-fixture.h"
#include "run/run-tool.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr unsigned long long MiB = 1ull << 20;

// A run under the limit, on one core or on all, from a directory without
// outputs; what it left.
struct Result {
  int status;
  int signal;
  std::string err;
  bool wroteOutputs;
  Outputs outputs;
};

// The limit closest to `wanted` (RLIM_INFINITY: none) that a run can be
// given: a hard limit that the tests themselves run under (a batch system's,
// a test runner's) is as far as it goes, unless this process may lift it.
unsigned long long settable(int resource, unsigned long long wanted) {
  rlimit now{};
  if (::getrlimit(resource, &now) != 0 || now.rlim_max == RLIM_INFINITY || wanted <= now.rlim_max) return wanted;
  static std::map<int, bool> liftable;  // by resource, once asked
  if (!liftable.contains(resource)) {
    liftable[resource] = exitStatusOfChild([&] {
                           const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
                           return ::setrlimit(resource, &none) == 0 ? 0 : 1;
                         }) == 0;
  }
  return liftable[resource] ? wanted : now.rlim_max;
}

// The limit alone, as far as can be: of the address space and the data
// segment, whichever it is not is lifted, whatever the tests run under, since
// the tool plans (and keeps its allocator's arena) by both.
std::vector<std::pair<int, unsigned long long>> alone(int resource, unsigned long long limit) {
  std::vector<std::pair<int, unsigned long long>> limits{{resource, settable(resource, limit)}};
  for (const int other : {RLIMIT_AS, RLIMIT_DATA}) {
    if (other != resource) limits.emplace_back(other, settable(other, RLIM_INFINITY));
  }
  return limits;
}

Result runUnder(int resource, unsigned long long limit, bool oneCore, bool emptyEnvironment = false) {
  fs::remove(kIrrigationFile);
  fs::remove(kSemiFile);
  const LimitedOutcome o = runToolUnder({"m", "2"}, {alone(resource, limit), oneCore, emptyEnvironment});
  return {o.outcome.status, o.signal, o.outcome.err, fs::exists(kIrrigationFile) || fs::exists(kSemiFile),
          readOutputs()};
}

// The least limit (to 1/64 of it) under which a run on one core succeeds.
unsigned long long leastLimitOfOneCore(int resource) {
  unsigned long long fails = 1 * MiB, works = 2048 * MiB;
  if (runUnder(resource, works, true).status != 0) return 0;
  while (works - fails > works / 64) {
    const unsigned long long mid = fails + (works - fails) / 2;
    (runUnder(resource, mid, true).status == 0 ? works : fails) = mid;
  }
  return works;
}

TEST(Faults, MemoryLimitsGiveTheResultOfOneCore) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve terabytes of address space and need memory of their own";
  TestDir dir;
  // Tables large enough to be read in pieces on several threads.
  writeModel("m", 30000, 30000, 30000);
  const Outputs clean = cleanRunOutputs({"m", "2"});
  for (const int resource : {RLIMIT_DATA, RLIMIT_AS}) {
    const unsigned long long least = leastLimitOfOneCore(resource);
    ASSERT_GT(least, 0u) << resource;
    // The check holds no more than a run of the same inputs.
    const LimitedOutcome check = runToolUnder({"--check", "m", "2"}, {alone(resource, least), false, false});
    EXPECT_EQ(check.outcome.status, 0) << check.outcome.out << check.outcome.err;
    EXPECT_NE(check.outcome.out.find(": no problems\n"), std::string::npos) << check.outcome.out;
    // From too little for one core up to where all cores are planned.
    const unsigned long long limits[] = {least / 2,     least - least / 8, least - least / 32, least,
                                         least + 1 * MiB, least + least / 8, least * 3 / 2,   least * 2,
                                         least * 3,     least * 5,         least * 8,         least * 16};
    for (const unsigned long long limit : limits) {
      const Result one = runUnder(resource, limit, true);
      const Result all = runUnder(resource, limit, false);
      const std::string where = "resource " + std::to_string(resource) + ", limit " + std::to_string(limit) +
                                " (least " + std::to_string(least) + ")";
      EXPECT_EQ(one.signal, 0) << where;
      EXPECT_EQ(all.signal, 0) << where;
      EXPECT_EQ(all.status, one.status) << where << ": " << all.err << " / " << one.err;
      EXPECT_EQ(all.err, one.err) << where;
      if (limit >= least) {
        EXPECT_EQ(all.status, 0) << where << ": " << all.err;
      }
      if (all.status == 0) {
        EXPECT_EQ(all.outputs.irrigation, clean.irrigation) << where;
        EXPECT_EQ(all.outputs.semi, clean.semi) << where;
      } else {
        EXPECT_FALSE(all.wroteOutputs) << where;
        // One line that names what was being read or made.
        EXPECT_EQ(all.err.rfind("pumping-multipliers: error: out of memory while ", 0), 0u) << where << ": " << all.err;
        const bool namesAFile = all.err.find(".csv") != std::string::npos ||
                                all.err.find(".ref") != std::string::npos || all.err.find(".dat") != std::string::npos;
        EXPECT_TRUE(namesAFile) << where << ": " << all.err;
        EXPECT_EQ(all.err.find('\n'), all.err.size() - 1) << where << ": " << all.err;
      }
    }
  }
}

// ulimit -s: the threads' stacks are their own, so a tiny limit of the main
// thread's stack changes nothing, on one core or on all. The environment
// lies on that stack too, and is left out so that the limit is the tool's.
TEST(Faults, StackLimitsChangeNothing) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own start needs more stack than these limits";
  TestDir dir;
  writeModel("m", 30000, 30000, 30000);
  const Outputs clean = cleanRunOutputs({"m", "2"});
  for (const unsigned long long limit : {16ull << 10, 32ull << 10, 256ull << 10}) {
    for (const bool oneCore : {true, false}) {
      // The dynamic loader, mapping the C library before the program
      // starts, now and then overflows a 16 KiB stack by itself, where the
      // randomised layout puts it (a core dump shows the fault in
      // _dl_map_object_from_fd): a run killed so is tried again, twice.
      Result r = runUnder(RLIMIT_STACK, limit, oneCore, true);
      for (int again = 0; again < 2 && r.signal == SIGSEGV && r.err.empty(); ++again) {
        r = runUnder(RLIMIT_STACK, limit, oneCore, true);
      }
      EXPECT_EQ(r.signal, 0) << limit << " " << oneCore;
      EXPECT_EQ(r.status, 0) << limit << " " << oneCore << ": " << r.err;
      EXPECT_EQ(r.outputs.irrigation, clean.irrigation) << limit << " " << oneCore;
      EXPECT_EQ(r.outputs.semi, clean.semi) << limit << " " << oneCore;
    }
  }
}

}  // namespace
