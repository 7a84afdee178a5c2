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

std::string wellWhere(const std::string& wellPath, std::size_t number, const std::string& name) {
  return wellPath + ":" + std::to_string(number) + ": well " + quoted(name) + ": ";
}

}  // namespace

std::string noShareKeyFailure(const std::string& wellPath, std::size_t number, const std::string& name) {
  return wellWhere(wellPath, number, name) + "Value not in range: -1: the well name has no \"c\" to start its share key";
}

std::string missingShareFailure(const std::string& wellPath, std::size_t number, const std::string& name,
                                bool isIrrigation, const std::string& model) {
  std::string_view key;
  cutShareKey(name, key);
  return wellWhere(wellPath, number, name) + "share key " + quoted(key) + " is not in the " +
         (isIrrigation ? "irrigation share map (" + tableFileName("rep_well_irr", model)
                       : "domestic share map (" + tableFileName("rep_well_dom", model)) +
         ")";
}

namespace {

// The lines of wells [begin, end), or the failure of the first of them that
// fails; shares[i - begin] is the share of well i.
void appendWellLines(std::string& text, const CellProps& wells, std::size_t begin, std::size_t end,
                     const std::optional<double>* shares, const std::string& wellPath, const std::string& model) {
  for (std::size_t i = begin; i < end; ++i) {
    const std::string& name = wells.names[i];
    std::string_view key;
    if (!cutShareKey(name, key)) throw Error(noShareKeyFailure(wellPath, i + 2, name));
    const std::optional<double>& share = shares[i - begin];
    if (!share) throw Error(missingShareFailure(wellPath, i + 2, name, wells.uses[i] == "irrigation", model));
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

MultiplierFiles buildMultiplierFiles(const WellTables& wells, const WellKeys& keys, const std::string& model,
                                     const TPropMap& irrigation, const TPropMap& domestic) {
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
  // The share of every well, slot by slot: one walk through each map.
  std::vector<std::optional<double>> shares(tables[0]->uses.size() + tables[1]->uses.size());
  findShares(irrigation, keys.irrigation, shares);
  findShares(domestic, keys.domestic, shares);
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

WellKeys wellKeys(const WellTables& wells) {
  WellKeys keys;
  std::size_t slot = 0;
  for (const CellProps* table : {&wells.irrigation, &wells.semi}) {
    for (std::size_t i = 0; i < table->uses.size(); ++i, ++slot) {
      std::string_view key;
      ShareLookup l{0, 0, slot};
      if (cutShareKey(table->names[i], key) && parseShareKey(key, l.cell, l.layer)) {
        (table->uses[i] == "irrigation" ? keys.irrigation : keys.domestic).push_back(l);
      }
    }
  }
  std::vector<ShareLookup>* lists[] = {&keys.irrigation, &keys.domestic};
  runConcurrently(2, [&](std::size_t i) { sortLookups(*lists[i]); });
  return keys;
}

std::vector<ShareKey> keysOf(const std::vector<ShareLookup>& lookups) {
  std::vector<ShareKey> keys;
  for (const ShareLookup& l : lookups) {
    if (keys.empty() || keys.back().cell != l.cell || keys.back().layer != l.layer) keys.push_back({l.cell, l.layer});
  }
  return keys;
}

void writeMultiplierFiles(const MultiplierFiles& files) {
  writeTextFiles({{kIrrigationFile, files.irrigation}, {kSemiFile, files.semi}});
}
