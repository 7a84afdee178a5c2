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

// The share of every well of the tables, slot by slot in table order, or
// nothing where the key is missing or malformed: all the keys of each map
// sorted, then one walk through the map.
std::vector<std::optional<double>> wellShares(const CellProps* const tables[2], const TPropMap& irrigation,
                                              const TPropMap& domestic) {
  std::vector<std::optional<double>> shares(tables[0]->uses.size() + tables[1]->uses.size());
  std::vector<ShareLookup> fromIrrigation, fromDomestic;
  std::size_t slot = 0;
  for (std::size_t t = 0; t < 2; ++t) {
    const CellProps& wells = *tables[t];
    for (std::size_t i = 0; i < wells.uses.size(); ++i, ++slot) {
      std::string_view key;
      std::int64_t cell, layer;
      if (cutShareKey(wells.names[i], key) && parseShareKey(key, cell, layer)) {
        (wells.uses[i] == "irrigation" ? fromIrrigation : fromDomestic).push_back({cell, layer, slot});
      }
    }
  }
  findShares(irrigation, fromIrrigation, shares);
  findShares(domestic, fromDomestic, shares);
  return shares;
}

// The lines of wells [begin, end), or the failure of the first of them that
// fails; shares[i - begin] is the share of well i.
void appendWellLines(std::string& text, const CellProps& wells, std::size_t begin, std::size_t end,
                     const std::optional<double>* shares, const std::string& wellPath, const std::string& model) {
  for (std::size_t i = begin; i < end; ++i) {
    const std::string& name = wells.names[i];
    const auto where = [&] { return wellPath + ":" + std::to_string(i + 2) + ": well " + quoted(name) + ": "; };
    std::string_view key;
    if (!cutShareKey(name, key)) {
      throw Error(where() + "Value not in range: -1: the well name has no \"c\" to start its share key");
    }
    const std::optional<double>& share = shares[i - begin];
    if (!share) {
      const bool isIrrigation = wells.uses[i] == "irrigation";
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
  const struct {
    const char* set;
    CellProps* into;
  } jobs[] = {{"irr", &wells.irrigation}, {"semi", &wells.semi}};
  runConcurrently(2, [&](std::size_t j) { *jobs[j].into = readCellProps(jobs[j].set, model); });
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
  const std::vector<std::optional<double>> shares = wellShares(tables, irrigation, domestic);
  std::vector<std::string> parts(runs.size());
  runConcurrently(runs.size(), [&](std::size_t r) {
    const Run& run = runs[r];
    const std::size_t first = (run.table == 0 ? 0 : tables[0]->uses.size()) + run.begin;
    appendWellLines(parts[r], *tables[run.table], run.begin, run.end, shares.data() + first, paths[run.table], model);
  });
  MultiplierFiles files{"single point\n", "single point\n"};
  std::string* texts[] = {&files.irrigation, &files.semi};
  std::size_t sizes[2] = {0, 0};
  for (std::size_t r = 0; r < runs.size(); ++r) sizes[runs[r].table] += parts[r].size();
  for (std::size_t t = 0; t < 2; ++t) texts[t]->reserve(texts[t]->size() + sizes[t]);
  for (std::size_t r = 0; r < runs.size(); ++r) *texts[runs[r].table] += parts[r];
  return files;
}

WantedShares sharesWanted(const WellTables& wells) {
  WantedShares wanted;
  for (const CellProps* table : {&wells.irrigation, &wells.semi}) {
    for (std::size_t i = 0; i < table->uses.size(); ++i) {
      std::string_view key;
      ShareKey k;
      if (cutShareKey(table->names[i], key) && parseShareKey(key, k.cell, k.layer)) {
        (table->uses[i] == "irrigation" ? wanted.irrigation : wanted.domestic).push_back(k);
      }
    }
  }
  for (std::vector<ShareKey>* keys : {&wanted.irrigation, &wanted.domestic}) {
    std::sort(keys->begin(), keys->end(), keyBefore);
    keys->erase(std::unique(keys->begin(), keys->end(),
                            [](const ShareKey& a, const ShareKey& b) { return a.cell == b.cell && a.layer == b.layer; }),
                keys->end());
  }
  return wanted;
}

void writeMultiplierFiles(const MultiplierFiles& files) {
  writeTextFiles({{kIrrigationFile, files.irrigation}, {kSemiFile, files.semi}});
}
