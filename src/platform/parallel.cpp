#include "platform/parallel.h"

#include <algorithm>
#include <string_view>
#include <cstdio>
#include <charconv>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/cgroup-limits.h"
#include "platform/features.h"

#ifdef __linux__
#include <sched.h>
#endif
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#ifndef _WIN32
#include <pthread.h>
#include <sys/resource.h>
#endif

namespace {

std::atomic<std::size_t> threadLimit{SIZE_MAX};

// The cores this thread's job may use, where it is one of several run side by
// side (0: no such job). Jobs that start jobs of their own (the two tables
// read side by side, each in pieces) then start threads only for their share
// of the cores, not for every core each: more threads than cores would only
// pass the cores from thread to thread, each time with a cold cache.
thread_local std::size_t coresOfThisJob = 0;

#ifdef _WIN32
// The job object's limits, where the process runs in one: its CPU rate as a
// hard cap (in hundredths of a percent of all the machine's processors) and
// its memory for the process or for the whole job.
CgroupLimits jobLimits() {
  CgroupLimits limits;
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  constexpr DWORD kCapped = JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP;
  if (::QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr) &&
      (rate.ControlFlags & kCapped) == kCapped && rate.CpuRate > 0 && rate.CpuRate < 10000) {
    const std::uint64_t processors = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    const std::uint64_t cores = (rate.CpuRate * processors + 9999) / 10000;
    if (processors > 0) limits.cores = static_cast<std::size_t>(std::max<std::uint64_t>(cores, 1));
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION extended{};
  if (::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &extended, sizeof extended, nullptr)) {
    const DWORD flags = extended.BasicLimitInformation.LimitFlags;
    if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) && extended.ProcessMemoryLimit > 0) {
      limits.memory = std::min<std::uint64_t>(limits.memory, extended.ProcessMemoryLimit);
    }
    if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) && extended.JobMemoryLimit > 0) {
      limits.memory = std::min<std::uint64_t>(limits.memory, extended.JobMemoryLimit);
    }
  }
  return limits;
}
#endif

// What the group the process runs in allows it, read once: the limits do not
// change under a run, and coreCount() is asked by every pass.
const CgroupLimits& groupLimits() {
#ifdef __linux__
  static const CgroupLimits limits = readCgroupLimits("/");
#elif defined(_WIN32)
  static const CgroupLimits limits = jobLimits();
#else
  static const CgroupLimits limits;
#endif
  return limits;
}

}  // namespace

void limitThreads(std::size_t count) { threadLimit = std::max<std::size_t>(count, 1); }

void runOneJobAtATime() { limitThreads(1); }

std::size_t coreCount() {
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
#ifdef __linux__
  // A process pinned to some cores (taskset, a batch system, a container)
  // gets only those; hardware_concurrency counts every core of the machine.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    cores = static_cast<std::size_t>(CPU_COUNT(&set));
  }
#endif
  // A quota of two cores lets the process run on all 64, each a thirty-second
  // of the time: threads beyond the quota only wait for their turn.
  if (groupLimits().cores != 0) cores = std::min(cores, groupLimits().cores);
  cores = std::min<std::size_t>(cores, threadLimit);
  return coresOfThisJob != 0 ? std::min(cores, coresOfThisJob) : cores;
}

std::size_t otherRunnableThreads() {
#ifdef __linux__
  // "0.52 0.58 0.59 3/512 12345": the fourth field is runnable/all; the
  // caller is one of the runnable.
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return 0;
  char text[128] = {};
  const std::size_t read = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  const std::string_view fields(text, read);
  std::size_t at = 0;
  for (int field = 0; field < 3 && at != std::string_view::npos; ++field) {
    at = fields.find(' ', at);
    if (at != std::string_view::npos) ++at;
  }
  if (at == std::string_view::npos) return 0;
  std::size_t runnable = 0;
  const auto [end, error] = std::from_chars(fields.data() + at, fields.data() + fields.size(), runnable);
  if (error != std::errc() || end == fields.data() + fields.size() || *end != '/' || runnable == 0) return 0;
  return runnable - 1;
#else
  return 0;
#endif
}

MemoryLimits memoryLimits() {
  MemoryLimits limits;
#ifndef _WIN32
  const auto soft = [](int resource) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_cur);
  };
  limits.addressSpace = soft(RLIMIT_AS);
  limits.data = soft(RLIMIT_DATA);
  limits.stack = soft(RLIMIT_STACK);
#endif
  return limits;
}

MemoryLimits memoryLimitsWithCgroup() {
  MemoryLimits limits = memoryLimits();
  limits.cgroup = groupLimits().memory;
  return limits;
}

std::size_t threadStackSize() {
  // The sanitizers' frames are several times larger.
  return PM_SANITIZED ? std::size_t{8} << 20 : std::size_t{1} << 20;
}


namespace {

// A thread with a stack of threadStackSize(); false when none can be had.
#ifndef _WIN32
struct Worker {
  pthread_t thread;
};

extern "C" void* runWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

bool startWorker(Worker& worker, const std::function<void()>& work, std::size_t stackSize = threadStackSize()) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  const bool sized = ::pthread_attr_setstacksize(&attributes, stackSize) == 0;
  const bool started =
      sized && ::pthread_create(&worker.thread, &attributes, runWork, const_cast<std::function<void()>*>(&work)) == 0;
  ::pthread_attr_destroy(&attributes);
  return started;
}

void joinWorker(Worker& worker) { ::pthread_join(worker.thread, nullptr); }
#else
struct Worker {
  std::thread thread;
};

bool startWorker(Worker& worker, const std::function<void()>& work, std::size_t = threadStackSize()) {
  try {
    worker.thread = std::thread(work);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void joinWorker(Worker& worker) { worker.thread.join(); }
#endif

}  // namespace

void runOnOwnStack(const std::function<void()>& work, std::size_t stackSize) {
#ifndef _WIN32
  // The calling thread's stack grows on demand up to its limit; twice what
  // the work needs leaves room for what the thread used before it. (A
  // Windows main thread's stack is fixed when the program is linked.)
  if (memoryLimits().stack / 2 >= stackSize) return work();
#endif
  std::exception_ptr failure;
  const std::function<void()> guarded = [&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  };
  Worker worker;
  if (startWorker(worker, guarded, stackSize)) {
    joinWorker(worker);
  } else {
    guarded();
  }
  if (failure) std::rethrow_exception(failure);
}

namespace {

// Runs the jobs; with stopAtFailure no job starts once one has failed. The
// failures, by job. Each job runs once, whatever it failed of: a job that
// ran out of memory is not tried again, since what it did before it failed
// may not be undone (the run as a whole starts again, cleanly, on one
// thread; see run.cpp).
std::vector<std::exception_ptr> runJobs(std::size_t count, const std::function<void(std::size_t)>& job,
                                        bool stopAtFailure) {
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const std::size_t cores = coreCount();
  const std::size_t threads = std::max<std::size_t>(std::min(count, cores), 1);
  // Each thread's jobs share out the cores evenly; a job on one thread of
  // its own may use all of them.
  const std::size_t share = threads > 1 ? cores / threads : 0;
  const std::function<void()> work = [&] {
    const std::size_t outer = coresOfThisJob;
    if (share != 0) coresOfThisJob = share;
    for (std::size_t i; !(stopAtFailure && failed) && (i = next.fetch_add(1)) < count;) {
      try {
        job(i);
      } catch (...) {
        failures[i] = std::current_exception();
        failed = true;
      }
    }
    coresOfThisJob = outer;
  };
  // The workers are known before any starts, so that the vector never
  // grows while threads run.
  const std::size_t extra = threads - 1;
  std::vector<Worker> workers;
  std::size_t started = 0;
  try {
    workers.resize(extra);
  } catch (const std::exception&) {
    workers.clear();  // no room even for this: the calling thread takes every job
  }
  // No more threads to be had (a limit on threads or on memory): the ones
  // running take the rest.
  while (started < workers.size() && startWorker(workers[started], work)) ++started;
  work();
  for (std::size_t t = 0; t < started; ++t) joinWorker(workers[t]);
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
