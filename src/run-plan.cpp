#include "run-plan.h"

#include <algorithm>

#include "platform/file-read.h"
#include "platform/parallel.h"

InputSurvey surveyInputs(const Inputs& inputs) {
  InputSurvey survey;
  bool missing = false;
  std::int64_t lastToLookAt = inputs.layers;
  for (std::int64_t layer = 1; layer <= lastToLookAt; ++layer) {
    const std::string path = inputs.arrayPath(layer);
    if (isPipeOrDevice(path)) survey.pipeOrDevice = true;
    if (missing) continue;
    if (fileExists(path)) {
      survey.arraysPresent = layer;
      survey.arrayBytes += fileSizeHint(path);
    } else {
      missing = true;
      lastToLookAt = std::min(inputs.layers, layer + kArraysReadAtOnce);
    }
  }
  for (const std::string& path : inputs.tables) {
    if (isPipeOrDevice(path)) survey.pipeOrDevice = survey.tablePipeOrDevice = true;
    survey.tableBytes += fileSizeHint(path);
  }
  return survey;
}

namespace {

// What each thread beyond the first costs, in address space and in data:
// its stack, and its read buffers (a chunk of a table piece and one for its
// UTF-8 check, with room for a line that spills over), rounded up. In address
// space also the arena of its own that the C library's allocator reserves for
// a new thread (64 MiB on 64-bit glibc), of which only what is used counts
// as data.
constexpr std::uint64_t kThreadBuffers = std::uint64_t{4} << 20;
constexpr std::uint64_t kThreadArena = std::uint64_t{64} << 20;

// The input bytes that keep one more thread busy: below it a thread costs
// more to start, to hand work to and to wait for than it takes off the run,
// and a small model (a calibration's forward run, say) runs on the calling
// thread alone.
constexpr std::uint64_t kBytesPerThread = std::uint64_t{1} << 20;

// What a run on one thread needs at its peak, over-estimated from the sizes
// of its inputs: every table byte becomes up to about eight bytes of rows,
// orders, kept conductivities, shares and output lines (the smallest data
// limit, ulimit -d, under which one thread succeeds was 6.5 times the table
// bytes on a model whose tables are mostly wells, 6.0 on one of mostly
// allocation rows); an array is read a chunk at a time, but a line of it is
// held whole, and a file may be one line.
std::uint64_t memoryNeeded(const InputSurvey& survey) {
  constexpr std::uint64_t kFixed = std::uint64_t{16} << 20;
  constexpr std::uint64_t kPerTableByte = 8;
  const std::uint64_t tables =
      survey.tableBytes > UINT64_MAX / 16 ? UINT64_MAX / 2 : survey.tableBytes * kPerTableByte;
  const std::uint64_t arrays = std::min(survey.arrayBytes, UINT64_MAX / 4);
  return kFixed + tables + arrays;
}

}  // namespace

std::size_t plannedThreads(std::size_t cores, const MemoryLimits& limits, std::uint64_t memoryNeeded) {
  const std::uint64_t data = threadStackSize() + kThreadBuffers;
  // A cgroup's memory counts what is touched, as the data limit does: the
  // arena's reserve is not.
  const std::uint64_t costs[] = {data + kThreadArena, data, data};
  const std::uint64_t limited[] = {limits.addressSpace, limits.data, limits.cgroup};
  std::size_t threads = std::max<std::size_t>(cores, 1);
  for (int k = 0; k < 3; ++k) {
    if (limited[k] == UINT64_MAX) continue;
    // Room for one thread's needs twice over before any other thread: the
    // estimate is only an estimate.
    const std::uint64_t base = memoryNeeded > UINT64_MAX / 2 ? UINT64_MAX : memoryNeeded * 2;
    if (limited[k] <= base) return 1;
    threads = static_cast<std::size_t>(std::min<std::uint64_t>(threads, 1 + (limited[k] - base) / costs[k]));
  }
  return threads;
}

std::size_t threadsTheWorkKeepsBusy(const InputSurvey& survey) {
  const std::uint64_t bytes = std::min(survey.tableBytes, UINT64_MAX / 2) + std::min(survey.arrayBytes, UINT64_MAX / 2);
  return static_cast<std::size_t>(std::min<std::uint64_t>(SIZE_MAX, std::max<std::uint64_t>(1, bytes / kBytesPerThread)));
}

std::size_t idleCores(std::size_t cores, std::size_t otherRunnable) {
  return cores > otherRunnable ? cores - otherRunnable : 1;
}

std::size_t plannedThreadsFor(const InputSurvey& survey) {
  limitThreads(SIZE_MAX);  // each run plans its own threads
  const std::size_t work = threadsTheWorkKeepsBusy(survey);
  std::size_t cores = std::min(coreCount(), work);
  // Only a run that would start threads asks how busy the machine is.
  if (cores > 1) cores = std::min(cores, idleCores(coreCount(), otherRunnableThreads()));
  return plannedThreads(cores, memoryLimitsWithCgroup(), memoryNeeded(survey));
}
