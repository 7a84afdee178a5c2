#include "run.h"

#include <cstdint>
#include <system_error>
#include <thread>

#include "allocation/multiplier-files.h"
#include "allocation/share-map.h"
#include "input/hk-array.h"
#include "platform/error.h"
#include "platform/integer.h"
#include "platform/parallel.h"

namespace {

constexpr const char* kUsage = "usage: pumping-multipliers MODEL NLAYERS";

std::int64_t layerCount(const std::string& text) {
  const IntegerResult result = toInteger(text);
  if (result.status != IntegerStatus::ok) {
    throw Error(std::string("argument 2 (NLAYERS): ") + integerMessage(result.status) + ": " + quoted(text));
  }
  return result.value;
}

}  // namespace

void runPumpingMultipliers(const std::vector<std::string>& args) {
  if (args.empty()) throw Error(std::string("missing argument 1 (MODEL)\n") + kUsage);
  const std::string& model = args[0];
  if (args.size() < 2) throw Error(std::string("missing argument 2 (NLAYERS)\n") + kUsage);
  const std::int64_t layers = layerCount(args[1]);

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
