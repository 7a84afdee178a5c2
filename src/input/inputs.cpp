#include "input/inputs.h"

#include "platform/text.h"

std::string hkFileName(const std::string& model, std::int64_t layer) {
  return "mf6-" + model + "-hk" + std::to_string(layer) + ".ref";
}

std::string tableFileName(std::string_view set, std::string_view model) {
  std::string name = "input-quenrith-";
  name += set;
  name += '-';
  name += model;
  name += ".csv";
  return name;
}

const char* setName(Table table) {
  switch (table) {
    case Table::irrigationAllocation:
      return "rep_well_irr";
    case Table::domesticAllocation:
      return "rep_well_dom";
    case Table::irrigationWells:
      return "irr";
    case Table::semiWells:
      return "semi";
  }
  return "";
}

Inputs inputsOf(const std::string& model, std::int64_t layers) {
  Inputs inputs;
  inputs.model = model;
  inputs.layers = layers;
  for (std::size_t t = 0; t < kTables; ++t) inputs.tables[t] = tableFileName(setName(static_cast<Table>(t)), model);
  return inputs;
}

bool nearlyIrrigation(std::string_view use) {
  // Without a copy: it is asked of every well. Trimming only takes bytes
  // away, so a use shorter than "irrigation" is never nearly it.
  return use.size() >= 10 && !usesIrrigationMap(use) && equalIgnoringAsciiCase(trim(use), "irrigation");
}
