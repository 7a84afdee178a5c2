#include "allocation/multiplier-files.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "input/csv-table.h"
#include "platform/double-text.h"
#include "platform/error.h"
#include "platform/file-write.h"
#include "platform/parallel.h"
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

namespace {

// The lines of wells [begin, end), or the failure of the first of them that fails.
void appendWellLines(std::string& text, const CellProps& wells, std::size_t begin, std::size_t end,
                     const std::string& wellPath, const std::string& model, const TPropMap& irrigation,
                     const TPropMap& domestic) {
  for (std::size_t i = begin; i < end; ++i) {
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
}

}  // namespace

WellTables readWellTables(const std::string& model) {
  WellTables wells;
  runConcurrently(2, [&](std::size_t set) {
    (set == 0 ? wells.irrigation : wells.semi) = readCellProps(set == 0 ? "irr" : "semi", model);
  });
  return wells;
}

MultiplierFiles buildMultiplierFiles(const WellTables& wells, const std::string& model, const TPropMap& irrigation,
                                     const TPropMap& domestic) {
  const CellProps* tables[] = {&wells.irrigation, &wells.semi};
  const std::string paths[] = {tableFileName("irr", model), tableFileName("semi", model)};
  constexpr std::size_t kRun = 8192;
  struct Run {
    std::size_t table, begin, end;
  };
  std::vector<Run> runs;
  for (std::size_t t = 0; t < 2; ++t) {
    const std::size_t count = tables[t]->uses.size();
    for (std::size_t begin = 0; begin < count; begin += kRun) runs.push_back({t, begin, std::min(count, begin + kRun)});
  }
  std::vector<std::string> parts(runs.size());
  runConcurrently(runs.size(), [&](std::size_t r) {
    const Run& run = runs[r];
    appendWellLines(parts[r], *tables[run.table], run.begin, run.end, paths[run.table], model, irrigation, domestic);
  });
  MultiplierFiles files{"single point\n", "single point\n"};
  std::string* texts[] = {&files.irrigation, &files.semi};
  std::size_t sizes[2] = {0, 0};
  for (std::size_t r = 0; r < runs.size(); ++r) sizes[runs[r].table] += parts[r].size();
  for (std::size_t t = 0; t < 2; ++t) texts[t]->reserve(texts[t]->size() + sizes[t]);
  for (std::size_t r = 0; r < runs.size(); ++r) *texts[runs[r].table] += parts[r];
  return files;
}

void writeMultiplierFiles(const MultiplierFiles& files) {
  writeTextFiles({{kIrrigationFile, files.irrigation}, {kSemiFile, files.semi}});
}
