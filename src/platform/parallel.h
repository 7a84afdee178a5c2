#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

// Threads worth starting: the cores this process may run on, at least 1;
// exactly 1 after runOneJobAtATime.
std::size_t coreCount();

// From now on every runConcurrently runs its jobs one after another, in index
// order, stopping at the first failure: for a run whose inputs include a pipe
// or a device, which may block or never end and so must not be opened before
// everything the run reads earlier has succeeded.
void runOneJobAtATime();

// Runs job(0) .. job(count - 1) at the same time, on up to coreCount()
// threads, and waits for all of them. When any failed, the failure of the
// lowest index is rethrown: for jobs that do not depend on each other, the
// one that running them in index order and stopping at the first failure
// would have given. Jobs are started in index order, and none is started
// once one has failed. A job that ran out of memory (std::bad_alloc,
// OutOfMemory) while others were running is tried once more after they have
// all finished, alone, so that a run under a memory limit fails only where
// one job at a time would.
void runConcurrently(std::size_t count, const std::function<void(std::size_t)>& job);

// As runConcurrently, but every job runs and nothing is thrown: the failure of
// each job, or none, for a caller that judges later which one counts.
std::vector<std::exception_ptr> runEachConcurrently(std::size_t count, const std::function<void(std::size_t)>& job);
