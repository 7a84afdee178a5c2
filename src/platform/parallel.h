#pragma once

#include <cstddef>
#include <functional>

// Threads worth starting: the cores this process may run on, at least 1.
std::size_t coreCount();

// Runs job(0) .. job(count - 1) at the same time, on up to coreCount()
// threads, and waits for all of them. When any failed, the failure of the
// lowest index is rethrown: for jobs that do not depend on each other, the
// one that running them in index order and stopping at the first failure
// would have given.
void runConcurrently(std::size_t count, const std::function<void(std::size_t)>& job);
