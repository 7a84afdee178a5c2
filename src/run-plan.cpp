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

std::size_t plannedThreadsFor(const InputSurvey& survey) {
  limitThreads(SIZE_MAX);  // each run plans its own threads
  return plannedThreads(coreCount(), memoryLimits(), memoryNeeded(survey));
}
