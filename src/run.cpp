#include "run.h"

#include <cstdint>

#include "allocation/multiplier-files.h"
#include "allocation/share-map.h"
#include "input/hk-array.h"
#include "platform/error.h"
#include "platform/integer.h"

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

  // Arrays of layers 1 to the count inclusive, one file at a time. The loop
  // stops at the count itself rather than testing "below count + 1", which
  // would overflow for a count at the 64-bit limit.
  HkLayers hkLayers;
  for (std::int64_t layer = 1; layer <= layers; ++layer) {
    hkLayers.push_back(readHK(model, layer));
    if (layer == layers) break;
  }

  const TPropMap irrigation = getTPropMap("rep_well_irr", model, hkLayers);
  const TPropMap domestic = getTPropMap("rep_well_dom", model, hkLayers);

  writeMultiplierFiles(model, irrigation, domestic);
}
