#include "mistakes.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/caseless-names.h"
#include "platform/double-text.h"
#include "platform/error.h"
#include "platform/features.h"
#include "inputs-read.h"
#include "platform/text.h"

namespace {

std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void tell(const LikelyMistakes& mistakes, const FindingAt& at, const std::string& path, const std::string& text) {
  recordLikelyMistake(mistakes, at, at.line > 0 ? lineWhere(path, at.line) : path + ": ", text);
}

bool failed(const std::vector<std::size_t>& failedRows, std::size_t row) {
  return std::binary_search(failedRows.begin(), failedRows.end(), row);
}

constexpr Table kWellTables[2] = {Table::irrigationWells, Table::semiWells};
constexpr Table kAllocationTables[2] = {Table::irrigationAllocation, Table::domesticAllocation};


void judgeArrayHeading(const LikelyMistakes& mistakes, const LineReport& report, const std::string& path) {
  if (!report.headingReadsAsData) return;
  tell(mistakes, {report.input, Pass::reading, 1}, path,
        "the heading line reads entirely as numbers (" + quoted(report.heading) +
            "); line 1 is taken as the heading: its " + counted(report.headingValues, "value is", "values are") +
            " not read, so if it is data every cell is shifted");
}

void judgeTableHeading(const LikelyMistakes& mistakes, const LineReport& report, const std::string& path) {
  if (!report.headingReadsAsData) return;
  tell(mistakes, {report.input, Pass::reading, 1}, path,
        "the first line reads as a data row (" + quoted(report.heading) + "); it is dropped as the heading");
}

// Arrays read whole whose number of values differs from the first array read
// whole: an array that could not be read says nothing of the grid's size, so
// the later ones are still held against each other.
void judgeArraySizes(const LikelyMistakes& mistakes, const Inputs& inputs, const std::vector<ArrayRead>& arrays) {
  const auto firstWhole = std::find_if(arrays.begin(), arrays.end(), [](const ArrayRead& a) { return a.whole(); });
  if (firstWhole == arrays.end()) return;
  const std::uint64_t first = firstWhole->values;
  const std::string firstPath = inputs.arrayPath(static_cast<std::int64_t>(firstWhole - arrays.begin()) + 1);
  for (std::size_t li = static_cast<std::size_t>(firstWhole - arrays.begin()) + 1; li < arrays.size(); ++li) {
    if (!arrays[li].whole() || arrays[li].values == first) continue;
    const auto layer = static_cast<std::int64_t>(li) + 1;
    tell(mistakes, {arrayOrder(layer), Pass::layout, 0}, inputs.arrayPath(layer),
          counted(arrays[li].values, "value", "values") + ", but " + firstPath + " has " +
              std::to_string(first) + "; the arrays of the layers differ in size");
  }
}

void judgeRepeatedRows(const LikelyMistakes& mistakes, const std::vector<RepeatedRow>& repeats, Table table,
                       const std::string& path) {
  for (const RepeatedRow& r : repeats) {
    tell(mistakes, {tableOrder(table), Pass::layout, lineOfRow(r.row)}, path,
          "cell " + std::to_string(r.cell) + " layer " + std::to_string(r.layer) + " repeats line " +
              std::to_string(lineOfRow(r.before)) + "; the last of these rows decides the share");
  }
}

void judgeZeroTotals(const LikelyMistakes& mistakes, const std::vector<ZeroTotal>& zeroTotals, Table table,
                     const std::string& path) {
  for (const ZeroTotal& z : zeroTotals) {
    tell(mistakes, {tableOrder(table), Pass::totals, lineOfRow(z.row)}, path,
          "cell " + std::to_string(z.cell) +
              ": the conductivities of its rows times their allocation factors add up to zero, so its "
              "multipliers come out NaN or infinite, which PEST++ does not read");
  }
}

// The wells of both tables that were read (a null table was not).
struct WellsRead {
  const CellProps* tables[2] = {nullptr, nullptr};  // the irr and the semi table
  std::vector<std::size_t> failedRows[2];
};

// A use nearly "irrigation" (the well takes the domestic map, most likely by
// mistake), and a name with white space at its start or end (a reader of a
// parameter value file trims it, so its name there is not the one in the
// tables).
void judgeUseAndEnds(const LikelyMistakes& mistakes, const CellProps& wells, const std::vector<std::size_t>& failedRows,
                     Table table, const std::string& path) {
  for (std::size_t row = 0; row < wells.names.size(); ++row) {
    if (!failedRows.empty() && failed(failedRows, row)) continue;
    const std::string_view name = wells.names[row];
    const std::string_view use = wells.uses[row];
    // Nearly every well: an ASCII name with no white space at either end.
    const auto plainEnd = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !isAsciiSpace(c); };
    const bool nearly = nearlyIrrigation(use);
    if (!nearly && (name.empty() || (plainEnd(name.front()) && plainEnd(name.back())))) continue;
    const FindingAt at{tableOrder(table), Pass::names, lineOfRow(row)};
    if (nearly) {
      tell(mistakes, at, path,
            "well " + quoted(name) + ": use " + quoted(use) +
                " differs from \"irrigation\" only in case or white space; only \"irrigation\" exactly takes the "
                "irrigation share map, so this well takes the domestic one");
    }
    const std::string_view trimmed = trim(name);
    if (!trimmed.empty() && trimmed.size() != name.size()) {
      tell(mistakes, at, path,
            "well " + quoted(name) + ": white space at the start or the end of the name, which a reader of a "
                "parameter value file drops: there the parameter is " + quoted(trimmed) + ", in the tables it is not");
    }
  }
}

// Names that differ from an earlier one (by table, then row) only in upper
// and lower case, each named at its own line with the earlier one as
// evidence.
// Each name by its hash and its place: the rows of the irr table, then
// those of the semi table. Two words sort fast.
struct Named {
  std::uint64_t hash, place;
};

// The names of both tables whose ASCII-caseless hash another name shares
// (rows of failing lines passed over), by hash and then by place: where the
// judgments of names that repeat, in whatever case, look. Nearly every hash
// is one name's: an open table of them finds the few that are not, and only
// those are sorted.
std::vector<Named> namesSharingAHash(const WellsRead& wells, std::size_t irrigationRows) {
  std::vector<Named> names;
  names.reserve(irrigationRows + (wells.tables[1] != nullptr ? wells.tables[1]->names.size() : 0));
  for (std::size_t t = 0; t < 2; ++t) {
    if (wells.tables[t] == nullptr) continue;
    const TextColumn& tableNames = wells.tables[t]->names;
    for (std::size_t row = 0; row < tableNames.size(); ++row) {
      if (!wells.failedRows[t].empty() && failed(wells.failedRows[t], row)) continue;
      names.push_back({asciiCaselessHash(tableNames[row]), (t == 0 ? 0 : irrigationRows) + row});
    }
  }
  CaselessNames table = caselessNames(names.size());
  std::vector<unsigned char> shared(names.size());  // its hash is another name's too
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The slots are met in no order: the one of a name a few ahead is asked
    // for now, so that it has come from memory by its turn.
    constexpr std::size_t kAhead = 16;
    if (i + kAhead < names.size()) prefetchName(table, names[i + kAhead].hash);
    const std::uint64_t hash = names[i].hash;
    const std::size_t other = enterName(table, hash, i, [&](std::size_t o) { return names[o].hash == hash; });
    if (other != i) shared[i] = shared[other] = 1;
  }
  std::vector<Named> sharing;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (shared[i]) sharing.push_back(names[i]);
  }
  std::sort(sharing.begin(), sharing.end(),
            [](const Named& a, const Named& b) { return a.hash != b.hash ? a.hash < b.hash : a.place < b.place; });
  return sharing;
}

std::size_t irrigationRowsOf(const WellsRead& wells) {
  return wells.tables[0] != nullptr ? wells.tables[0]->names.size() : 0;
}

void judgeNamesDifferingInCase(const LikelyMistakes& mistakes, const Inputs& inputs, const WellsRead& wells,
                               const std::vector<Named>& names) {
  const std::size_t irrigationRows = irrigationRowsOf(wells);
  const auto tableOf = [&](const Named& n) -> std::size_t { return n.place < irrigationRows ? 0 : 1; };
  const auto rowOf = [&](const Named& n) { return n.place - (tableOf(n) == 0 ? 0 : irrigationRows); };
  const auto nameOf = [&](const Named& n) -> std::string_view { return wells.tables[tableOf(n)]->names[rowOf(n)]; };
  std::vector<std::pair<std::string, const Named*>> group;  // (lower-case name, name), earliest first
  for (std::size_t begin = 0; begin < names.size();) {
    std::size_t end = begin + 1;
    while (end < names.size() && names[end].hash == names[begin].hash) ++end;
    if (end - begin > 1) {
      group.clear();
      for (std::size_t i = begin; i < end; ++i) group.emplace_back(asciiLower(nameOf(names[i])), &names[i]);
      std::stable_sort(group.begin(), group.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t i = 1, first = 0; i < group.size(); ++i) {
        if (group[i].first != group[first].first) {
          first = i;
          continue;
        }
        const Named& earlier = *group[first].second;
        const Named& later = *group[i].second;
        if (nameOf(later) == nameOf(earlier)) continue;
        const Table laterTable = kWellTables[tableOf(later)];
        tell(mistakes, {tableOrder(laterTable), Pass::names, lineOfRow(rowOf(later))}, inputs.path(laterTable),
              "well " + quoted(nameOf(later)) + " differs from well " + quoted(nameOf(earlier)) + " (" +
                  inputs.path(kWellTables[tableOf(earlier)]) + ":" + std::to_string(lineOfRow(rowOf(earlier))) +
                  ") only in upper and lower case; PEST++ takes them for one parameter");
      }
    }
    begin = end;
  }
}

// A name on two lines of one well table: its parameter value file then holds
// the name twice, and PEST++ takes one value per name. Each later line is
// told with the first line of that name and both pumping values; the two
// well tables are two files, so a name in each is no mistake. Such names
// share their hash, so only those (names) are compared.
void judgeNamesGivenTwice(const LikelyMistakes& mistakes, const Inputs& inputs, const WellsRead& wells,
                          const std::vector<Named>& names) {
  const std::size_t irrigationRows = irrigationRowsOf(wells);
  for (std::size_t t = 0; t < 2; ++t) {
    if (wells.tables[t] == nullptr) continue;
    const CellProps& table = *wells.tables[t];
    const std::size_t first = t == 0 ? 0 : irrigationRows;
    std::vector<Named> ofTable;  // (hash, row)
    for (const Named& n : names) {
      if ((n.place < irrigationRows) == (t == 0)) ofTable.push_back({n.hash, n.place - first});
    }
    // By name and then by line: each run of one name starts at its first line.
    std::sort(ofTable.begin(), ofTable.end(), [&](const Named& a, const Named& b) {
      if (a.hash != b.hash) return a.hash < b.hash;
      const int order = table.names[a.place].compare(table.names[b.place]);
      return order != 0 ? order < 0 : a.place < b.place;
    });
    std::vector<std::pair<std::size_t, std::size_t>> repeats;  // (row, first row of its name)
    for (std::size_t i = 1, run = 0; i < ofTable.size(); ++i) {
      if (ofTable[i].hash != ofTable[run].hash || table.names[ofTable[i].place] != table.names[ofTable[run].place]) {
        run = i;
        continue;
      }
      repeats.emplace_back(ofTable[i].place, ofTable[run].place);
    }
    std::sort(repeats.begin(), repeats.end());
    const Table which = kWellTables[t];
    for (const auto& [row, earliest] : repeats) {
      tell(mistakes, {tableOrder(which), Pass::names, lineOfRow(row)}, inputs.path(which),
           "well " + quoted(table.names[row]) + " is also on line " + std::to_string(lineOfRow(earliest)) +
               " (pumping " + doubleText(table.pumping[earliest]) + " there, " + doubleText(table.pumping[row]) +
               " here); its parameter value file then holds the name twice, and PEST++ takes one value per name");
    }
  }
}

}  // namespace

void judgeLikelyMistakes(const LikelyMistakes& mistakes, const Inputs& inputs, const InputsRead& read,
                         const WellTables& wells) {
  for (std::size_t li = 0; li < read.arrays.size(); ++li) {
    if (read.arrays[li].read) {
      judgeArrayHeading(mistakes, read.arrays[li].lines, inputs.arrayPath(static_cast<std::int64_t>(li) + 1));
    }
  }
  for (std::size_t t = 0; t < kTables; ++t) {
    if (read.tables[t].read) judgeTableHeading(mistakes, read.tables[t].lines, inputs.tables[t]);
  }
  judgeArraySizes(mistakes, inputs, read.arrays);
  for (std::size_t t = 0; t < 2; ++t) {
    const Table table = kAllocationTables[t];
    if (!read.tables[static_cast<std::size_t>(table)].read) continue;
    judgeRepeatedRows(mistakes, read.allocation[t].repeatedRows, table, inputs.path(table));
    judgeZeroTotals(mistakes, read.allocation[t].zeroTotals, table, inputs.path(table));
  }
  WellsRead judged;
  const CellProps* tables[2] = {&wells.irrigation, &wells.semi};
  for (std::size_t t = 0; t < 2; ++t) {
    const TableRead& table = read.tables[static_cast<std::size_t>(kWellTables[t])];
    if (!table.read) continue;
    judged.tables[t] = tables[t];
    judged.failedRows[t] = failedRowsOf(table.lines);
    judgeUseAndEnds(mistakes, *tables[t], judged.failedRows[t], kWellTables[t], inputs.path(kWellTables[t]));
  }
  const std::vector<Named> sharing = namesSharingAHash(judged, irrigationRowsOf(judged));
  judgeNamesDifferingInCase(mistakes, inputs, judged, sharing);
  judgeNamesGivenTwice(mistakes, inputs, judged, sharing);
}
