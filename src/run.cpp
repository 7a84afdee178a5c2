#include "run.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>

#include "allocation/multiplier-files.h"
#include "allocation/share-map.h"
#include "input/csv-table.h"
#include "input/hk-array.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/integer.h"
#include "platform/parallel.h"

namespace {

std::int64_t layerCount(const std::string& text) {
  const IntegerResult result = toInteger(text);
  if (result.status != IntegerStatus::ok) {
    throw Error(std::string("argument 2 (NLAYERS): ") + integerMessage(result.status) + ": " + quoted(text));
  }
  return result.value;
}

// The inputs in the order a run one step at a time reads them, the arrays up
// to the first that is missing (where such a run fails) and a batch beyond it
// (as many as readHKLayers may have started by then).
bool anyInputIsAPipeOrDevice(const std::string& model, std::int64_t layers) {
  constexpr std::int64_t kBeyondMissing = 1024;
  std::int64_t lastToLookAt = layers;
  for (std::int64_t layer = 1; layer <= lastToLookAt; ++layer) {
    const std::string path = hkFileName(model, layer);
    if (isPipeOrDevice(path)) return true;
    if (lastToLookAt == layers && !fileExists(path)) lastToLookAt = std::min(layers, layer + kBeyondMissing);
  }
  for (const char* set : {"rep_well_irr", "rep_well_dom", "irr", "semi"}) {
    if (isPipeOrDevice(tableFileName(set, model))) return true;
  }
  return false;
}

// The run exactly as its steps follow one another, each complete before the
// next starts: no input is opened before everything read earlier succeeded.
void runOneStepAtATime(const std::string& model, std::int64_t layers) {
  runOneJobAtATime();
  const HkLayers hkLayers = readHKLayers(model, layers);
  const TPropMap irrigation = getTPropMap("rep_well_irr", model, hkLayers);
  const TPropMap domestic = getTPropMap("rep_well_dom", model, hkLayers);
  writeMultiplierFiles(model, irrigation, domestic);
}

}  // namespace

void runPumpingMultipliers(const std::vector<std::string>& args) {
  if (args.empty()) throw Error("missing argument 1 (MODEL)");
  const std::string& model = args[0];
  if (args.size() < 2) throw Error("missing argument 2 (NLAYERS)");
  const std::int64_t layers = layerCount(args[1]);
  if (anyInputIsAPipeOrDevice(model, layers)) {
    runOneStepAtATime(model, layers);
    return;
  }

  // The allocation tables are read and sorted while the arrays are; the
  // failure reported is the first in the order of a run one step at a time:
  // the arrays, then the irrigation table, then the domestic one. The arrays
  // are needed only for the shares: they go before the wells are read.
  HkLayers hkLayers;
  AllocationRows irrigationRows, domesticRows;
  runConcurrently(3, [&](std::size_t job) {
    if (job == 0) {
      hkLayers = readHKLayers(model, layers);
    } else {
      (job == 1 ? irrigationRows : domesticRows) =
          readAllocationRows(job == 1 ? "rep_well_irr" : "rep_well_dom", model, layers);
    }
  });
  TPropMap irrigation, domestic;
  runConcurrently(2, [&](std::size_t set) {
    if (set == 0) {
      irrigation = shareMapFromRows(std::move(irrigationRows), hkLayers);
    } else {
      domestic = shareMapFromRows(std::move(domesticRows), hkLayers);
    }
  });

  // Handing the arrays' memory back to the system takes a while: it goes on
  // beside the output stage.
  std::thread release;
  try {
    release = std::thread([arrays = std::move(hkLayers)]() mutable { HkLayers().swap(arrays); });
  } catch (const std::system_error&) {
    HkLayers().swap(hkLayers);
  }
  try {
    writeMultiplierFiles(model, irrigation, domestic);
  } catch (...) {
    if (release.joinable()) release.join();
    throw;
  }
  if (release.joinable()) release.join();
}
