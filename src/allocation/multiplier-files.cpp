#include "allocation/multiplier-files.h"

#include <cmath>

#include "input/csv-table.h"
#include "platform/double-text.h"
#include "platform/error.h"
#include "platform/file-write.h"
#include "platform/utf8.h"

bool cutShareKey(std::string_view name, std::string_view& key) {
  // "c" is ASCII, so a byte search finds the first character "c" of a UTF-8 text.
  const std::size_t start = name.find('c');
  if (start == std::string_view::npos) return false;
  key = name.substr(start, lastCharStart(name) - start);
  return true;
}

namespace {

void appendMultiplier(std::string& out, double pumping, double share) {
  // Adding the product to 0.0 turns a negative zero product into 0.0; a
  // rounded value that is negative zero (from a tiny negative product) stays.
  const double multiplier = 0.0 + pumping * share;
  const double rounded = std::round(multiplier * 100000000.0);
  appendDoubleText(out, rounded / 100000000.0);
}

}  // namespace

std::string multiplierText(double pumping, double share) {
  std::string text;
  appendMultiplier(text, pumping, share);
  return text;
}

std::string buildMultiplierFile(const CellProps& wells, const std::string& wellPath, const std::string& model,
                                const TPropMap& irrigation, const TPropMap& domestic) {
  std::string text = "single point\n";
  for (std::size_t i = 0; i < wells.uses.size(); ++i) {
    const std::string& name = wells.names[i];
    const auto where = [&] { return wellPath + ":" + std::to_string(i + 2) + ": well " + quoted(name) + ": "; };
    std::string_view key;
    if (!cutShareKey(name, key)) {
      throw Error(where() + "Value not in range: -1: the well name has no \"c\" to start its share key");
    }
    const bool isIrrigation = wells.uses[i] == "irrigation";
    const std::optional<double> share = findShare(isIrrigation ? irrigation : domestic, key);
    if (!share) {
      throw Error(where() + "share key " + quoted(key) + " is not in the " +
                  (isIrrigation ? "irrigation share map (" + tableFileName("rep_well_irr", model)
                                : "domestic share map (" + tableFileName("rep_well_dom", model)) +
                  ")");
    }
    text += name;
    text += ' ';
    appendMultiplier(text, wells.pumping[i], *share);
    text += " 1.0 0.0\n";
  }
  return text;
}

void writeMultiplierFiles(const std::string& model, const TPropMap& irrigation, const TPropMap& domestic) {
  const CellProps irrigationWells = readCellProps("irr", model);
  const CellProps semiWells = readCellProps("semi", model);
  const std::string irrigationText =
      buildMultiplierFile(irrigationWells, tableFileName("irr", model), model, irrigation, domestic);
  const std::string semiText = buildMultiplierFile(semiWells, tableFileName("semi", model), model, irrigation, domestic);
  writeTextFile(kIrrigationFile, irrigationText);
  writeTextFile(kSemiFile, semiText);
}
