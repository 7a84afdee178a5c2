#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/error.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace {

std::atomic<bool> oneJobAtATime{false};

}  // namespace

void runOneJobAtATime() { oneJobAtATime = true; }

std::size_t coreCount() {
  if (oneJobAtATime) return 1;
#ifdef __linux__
  // A process pinned to some cores (taskset, a batch system, a container)
  // gets only those; hardware_concurrency counts every core of the machine.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// Runs the jobs; with stopAtFailure no job starts once one has failed (other
// than by running out of memory). The failures, by job.
std::vector<std::exception_ptr> runJobs(std::size_t count, const std::function<void(std::size_t)>& job,
                                        bool stopAtFailure) {
  std::vector<std::exception_ptr> failures(count);
  std::vector<char> outOfMemory(count, 0);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (std::size_t i; !(stopAtFailure && failed) && (i = next.fetch_add(1)) < count;) {
      try {
        job(i);
      } catch (const std::bad_alloc&) {
        outOfMemory[i] = 1;
        failures[i] = std::current_exception();
      } catch (const OutOfMemory&) {
        outOfMemory[i] = 1;
        failures[i] = std::current_exception();
      } catch (...) {
        failures[i] = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  const std::size_t extra = std::min(count, coreCount()) - 1;
  try {
    threads.reserve(extra);
    for (std::size_t t = 0; t < extra; ++t) threads.emplace_back(work);
  } catch (const std::exception&) {
    // No more threads to be had (a limit on threads or on memory): the ones
    // running take the rest.
  }
  work();
  for (std::thread& thread : threads) thread.join();
  if (threads.empty()) return failures;
  threads.clear();
  // Alone now, with the others' working memory handed back.
  for (std::size_t i = 0; i < count; ++i) {
    if (outOfMemory[i]) {
      failures[i] = nullptr;
      try {
        job(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
    if (stopAtFailure && failures[i]) break;
  }
  return failures;
}

}  // namespace

void runConcurrently(std::size_t count, const std::function<void(std::size_t)>& job) {
  for (const std::exception_ptr& failure : runJobs(count, job, true)) {
    if (failure) std::rethrow_exception(failure);
  }
}

std::vector<std::exception_ptr> runEachConcurrently(std::size_t count, const std::function<void(std::size_t)>& job) {
  return runJobs(count, job, false);
}
