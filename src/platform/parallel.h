#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#include "platform/error.h"

// Threads worth starting: the cores this process may use (its affinity, and
// the CPU quota of its cgroup, or on Windows the CPU rate cap of its job), at
// least 1, and no more than limitThreads allows; in a job that runs beside
// others, its share of them (see runConcurrently).
std::size_t coreCount();

// The threads of other processes that the system runs or has ready to run
// right now (the run queue of /proc/loadavg, less this process's own
// thread), or 0 where that cannot be read.
std::size_t otherRunnableThreads();

// From now on coreCount() is at most count (at least 1). With 1 every
// runConcurrently runs its jobs on the calling thread, one after another, in
// index order, stopping at the first failure: for a run whose inputs include
// a pipe or a device, which may block or never end and so must not be opened
// before everything the run reads earlier has succeeded, and for a run whose
// memory limits leave no room for more threads. SIZE_MAX lifts the limit.
void limitThreads(std::size_t count);

// The same as limitThreads(1).
void runOneJobAtATime();

// What a run may spend, as the system limits it (ulimit -v, -d, -s): the
// address space and the data segment (UINT64_MAX where unlimited), and the
// stack of the main thread; and the memory of its cgroup (a container's, a
// batch job's), or on Windows of its job, which counts what the process
// and its group hold, data mostly.
struct MemoryLimits {
  std::uint64_t addressSpace = UINT64_MAX;
  std::uint64_t data = UINT64_MAX;
  std::uint64_t stack = UINT64_MAX;
  std::uint64_t cgroup = UINT64_MAX;
};
// The limits of the system (ulimit) alone, which any thread may ask on any
// stack: the cgroup's stays UINT64_MAX.
MemoryLimits memoryLimits();
// The same with the cgroup's memory limit, read (once) from the files of
// the process's cgroup: to be asked on a stack of the run's own, not on a
// main thread that ulimit -s may have left a few KiB.
MemoryLimits memoryLimitsWithCgroup();

// Runs attempt with coreCount() limited to threads. Should it run out of
// memory (std::bad_alloc, OutOfMemory) with more than one thread, everything
// it made is gone with it, and it runs once more, from the start, on one
// thread: its result, or failure, is then the one of a run on one core.
template <class Attempt>
auto onThreadsOrOne(std::size_t threads, Attempt attempt) -> decltype(attempt()) {
  limitThreads(threads);
  if (threads > 1) {
    std::optional<decltype(attempt())> result;
    try {
      result.emplace(attempt());
    } catch (const OutOfMemory&) {
    } catch (const std::bad_alloc&) {
    }
    if (result) return std::move(*result);
  }
  limitThreads(1);
  return attempt();
}

// The stack every thread started here gets, whatever the stack limit of the
// main thread (which the system otherwise hands on to new threads: under
// "ulimit -s 16" a thread with 16 KiB of stack dies of the first deep call).
std::size_t threadStackSize();

// Runs work with a stack of at least stackSize bytes: on the calling thread
// where its stack limit leaves twice that (ulimit -s, 8 MiB by default), else
// on a thread of its own with that stack, waited for; its failure is
// rethrown here. For the whole of a run, whose deepest calls then never
// depend on the main thread's stack limit, and which starts no thread for
// this where none is needed. Where no such thread can be started, work runs
// on the calling thread.
void runOnOwnStack(const std::function<void()>& work, std::size_t stackSize = threadStackSize());

// Runs job(0) .. job(count - 1) at the same time, on up to coreCount()
// threads, and waits for all of them. When any failed, the failure of the
// lowest index is rethrown: for jobs that do not depend on each other, the
// one that running them in index order and stopping at the first failure
// would have given. Jobs are started in index order, and none is started
// once one has failed. No job is ever run twice. While several threads run
// the jobs, each job's coreCount() is the cores divided among those threads
// (1 at least), so that jobs that run jobs of their own start no more
// threads, together, than there are cores; a job run alone keeps its
// caller's.
void runConcurrently(std::size_t count, const std::function<void(std::size_t)>& job);

// As runConcurrently, but every job runs and nothing is thrown: the failure of
// each job, or none, for a caller that judges later which one counts.
std::vector<std::exception_ptr> runEachConcurrently(std::size_t count, const std::function<void(std::size_t)>& job);
