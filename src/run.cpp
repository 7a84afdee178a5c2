#include "run.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "allocation/multiplier-files.h"
#include "allocation/partly-read-maps.h"
#include "allocation/positions.h"
#include "allocation/row-order.h"
#include "allocation/share-map-build.h"
#include "input/cell-props.h"
#include "input/hk-array.h"
#include "input/layer-props.h"
#include "mistakes.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/memory.h"
#include "platform/parallel.h"
#include "run-plan.h"

// The run as one list of passes, each over what the ones before it made
// (`passes`, below; a second, short list takes the same passes one step at a
// time). The allocation tables come first, since they say which
// conductivities the shares need: each array is then read and every value of
// it judged, but only the needed ones converted and kept, so memory follows
// the tables rather than the grid. The wells come before the shares, which
// are kept only for the keys the wells look up. Each pass tells its findings
// to one list; a checkpoint throws the earliest in the order of a run one
// step at a time (the arrays in layer order, then the irrigation table and
// its positions, then the domestic one, then the wells), so a table's
// failure waits for its turn.
//
// The mode is one value the passes ask, once each: a check reads on past
// every failure (its checkpoints throw nothing) and passes over pipes and
// devices; a strict run and a check have the readers note what the
// likely-mistake judgments need, and one pass near the end judges it, for a
// strict run into refusals of its own, thrown only once every pass of a
// plain run succeeded.

namespace {

constexpr Table kAllocationTables[2] = {Table::irrigationAllocation, Table::domesticAllocation};
constexpr Table kWellTables[2] = {Table::irrigationWells, Table::semiWells};

// Runs one pass and tells its time.
template <class Pass>
auto timed(const char* name, const StageTimes& stageTimes, Pass&& pass) {
  const auto start = std::chrono::steady_clock::now();
  struct Report {
    const char* name;
    const StageTimes& stageTimes;
    std::chrono::steady_clock::time_point start;
    ~Report() {
      if (stageTimes) {
        stageTimes(name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
    }
  } report{name, stageTimes, start};
  return pass();
}

// Runs step, turning its running out of memory into the failure that names
// what it was doing.
template <class Step>
auto naming(const std::string& doing, Step&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhile(doing);
  }
}

// Runs step, which reads or judges the input at at, its failure told to
// findings.
template <class Step>
void toldTo(Findings& findings, const FindingAt& at, Step&& step) {
  try {
    step();
  } catch (...) {
    recordFailure(findings, at, std::current_exception());
  }
}

// Runs job(0) and job(1) side by side; what they fail with is theirs to
// tell, but running out of memory, which is no finding, ends the pass.
template <class Job>
void bothSideBySide(Job&& job) {
  for (const std::exception_ptr& failure : runEachConcurrently(2, job)) {
    if (failure) std::rethrow_exception(failure);
  }
}

// Both output names, for a failure of the passes that make both.
std::string bothOutputs() { return std::string(kIrrigationFile) + " and " + kSemiFile; }

// What the passes have read and made so far, and the mode they ask.
struct Passes {
  const Inputs& inputs;
  const Mode mode;
  const InputSurvey& survey;
  const StageTimes& stageTimes;
  Findings& findings;                  // a run's failures; a check's errors and warnings
  Findings refusals = stopAtFirst();   // a strict run's likely mistakes
  InputsRead read = {};                // what the judgments and a check's report need

  AllocationTable allocation[2] = {};
  bool allocationHeld[2] = {false, false};  // allocation[t] holds its table
  HkLayers hkLayers = {};
  // The tables once weighed: their factors are used up, their runs are
  // those of allocation.
  WeighedRows weighed[2] = {};
  bool sharesKnown[2] = {false, false};  // weighed[t] holds the table: its shares can be known
  WellTables wells = {};
  std::optional<WellKeys> keysOfTable[2] = {};  // of each well table, found as it was read, until joined
  WellKeys keys = {};
  TPropMap maps[2] = {};
  bool mapKnown[2] = {false, false};  // maps[t] holds the keys its wells look up
  std::vector<ShareKey> listedByTheOther[2] = {};  // see ShareMapsOfWells
  MultiplierFiles files = {};
};

bool readsOn(const Passes& p) { return p.mode == Mode::check; }
bool judgesMistakes(const Passes& p) { return p.mode != Mode::run; }

// Where a reader tells of its lines and its heading: nowhere in a plain run,
// which needs neither.
LineReport* reportOf(const Passes& p, LineReport& lines) { return p.mode == Mode::run ? nullptr : &lines; }

// A report of the input: a check's reads on into its findings.
LineReport reportFor(Passes& p, std::size_t input) {
  if (readsOn(p)) return reportInto(p.findings, input);
  LineReport report;
  report.input = input;
  return report;
}

CellProps& wellTable(Passes& p, std::size_t t) { return t == 0 ? p.wells.irrigation : p.wells.semi; }

TableRead& tableRead(Passes& p, Table table) { return p.read.tables[static_cast<std::size_t>(table)]; }

// A check reads no pipe or device: reading it would block until something
// writes to it, and take the data a run is meant to have.
bool passedOverByCheck(Passes& p, std::size_t input, const std::string& path) {
  if (!readsOn(p) || !isPipeOrDevice(path)) return false;
  recordFinding(p.findings, {input, Pass::reading, 0},
                path +
                    ": warning: not checked: a pipe or a device, which only a run reads (reading it here would take "
                    "its data from the run)",
                true);
  return true;
}

// What follows the failure of a row whose layer lies past the arrays: the
// arrays of the next layers that exist, one after the other, where they do
// (NLAYERS is most likely too small). All of them are named at once, so one
// correction suffices; the looking is bounded, a directory of arrays costs
// at most that many look-ups.
std::string layersHint(const Inputs& inputs) {
  if (inputs.layers < 0 || inputs.layers == INT64_MAX) return "";
  const std::int64_t most = std::min(kArraysReadAtOnce, INT64_MAX - inputs.layers);
  std::int64_t found = 0;
  while (found < most && fileExists(inputs.arrayPath(inputs.layers + found + 1))) ++found;
  if (found == 0) return "";
  const std::int64_t last = inputs.layers + found;
  const std::string more = found == kArraysReadAtOnce ? " or more" : "";
  if (found == 1) return ": " + inputs.arrayPath(last) + " exists: is NLAYERS " + std::to_string(last) + more + "?";
  return ": " + inputs.arrayPath(inputs.layers + 1) + " ... " + inputs.arrayPath(last) + " exist: is NLAYERS " +
         std::to_string(last) + more + "?";
}

// Pass: allocation table t and the order of its rows.
void readAllocationTable(Passes& p, std::size_t t) {
  const Table table = kAllocationTables[t];
  const std::string& path = p.inputs.path(table);
  TableRead& record = tableRead(p, table);
  record.lines = reportFor(p, tableOrder(table));
  if (passedOverByCheck(p, tableOrder(table), path)) return;
  toldTo(p.findings, {tableOrder(table), Pass::reading, kAfterEveryLine}, [&] {
    naming("reading " + path, [&] {
      AllocationTable read{readLayerProps(path, reportOf(p, record.lines)), {}};
      read.runs = runsByCell(read.table);
      p.allocation[t] = std::move(read);
      p.allocationHeld[t] = true;
      record.read = true;
    });
  });
}

// The positions every allocation table held needs of each array.
std::vector<std::vector<std::uint64_t>> conductivitiesNeeded(Passes& p, std::int64_t layers) {
  std::vector<TableInCellOrder> tables;
  for (std::size_t t = 0; t < 2; ++t) {
    if (p.allocationHeld[t]) tables.push_back({&p.allocation[t].table, &p.allocation[t].runs});
  }
  if (tables.empty()) return {};
  return naming("reading " + p.inputs.path(kAllocationTables[p.allocationHeld[0] ? 0 : 1]),
                [&] { return conductivitiesNeeded(tables, layers); });
}

// Pass: every array, every value judged; kept are those the tables that were
// read need (of a table that failed, none: its failure ends the run before
// any share is built). A batch of layers at a time, a thread each: a run's
// batch ends at a failing layer's turn at the latest, so a count far above
// the files there are reads no more than a batch past the first missing one;
// a check's batch is never larger than the arrays that may still fail before
// it stops looking, and it reads on past the others.
void readConductivities(Passes& p) {
  const HeapInHugePages heap;  // for the lists of positions and values, one of each a layer
  // A run reads no array past the first missing one, a check every one.
  std::vector<std::vector<std::uint64_t>> needed =
      conductivitiesNeeded(p, readsOn(p) ? p.inputs.layers : std::min(p.inputs.layers, p.survey.arraysPresent));
  const auto mostAtOnce = static_cast<std::int64_t>(std::min<std::size_t>(coreCount(), kArraysReadAtOnce));
  std::int64_t first = 1;
  bool failed = false;
  while (first <= p.inputs.layers && !failed && p.read.unreadableArrays < kUnreadableArraysLookedAt) {
    const std::int64_t left = p.inputs.layers - first + 1;  // first >= 1, so this cannot overflow
    std::int64_t count = std::min(mostAtOnce, left);
    if (readsOn(p)) {
      count = std::min(count, static_cast<std::int64_t>(kUnreadableArraysLookedAt - p.read.unreadableArrays));
    }
    const auto start = static_cast<std::size_t>(first - 1);
    const std::size_t end = start + static_cast<std::size_t>(count);
    p.read.arrays.resize(end);
    p.hkLayers.resize(end);
    for (std::size_t li = start; li < end; ++li) {
      p.read.arrays[li].lines = reportFor(p, arrayOrder(static_cast<std::int64_t>(li) + 1));
    }
    const auto readLayer = [&](std::size_t i) {
      const std::size_t li = start + i;
      const std::string path = p.inputs.arrayPath(first + static_cast<std::int64_t>(i));
      ArrayRead& array = p.read.arrays[li];
      if (passedOverByCheck(p, array.lines.input, path)) {
        array.passedOver = true;
        return;
      }
      p.hkLayers[li] = naming("reading " + path, [&] {
        return readHK(path, li < needed.size() ? std::move(needed[li]) : std::vector<std::uint64_t>(),
                      reportOf(p, array.lines));
      });
      array.read = true;
      array.values = p.hkLayers[li].valueCount;
    };
    if (readsOn(p)) {
      const std::vector<std::exception_ptr> failures = runEachConcurrently(static_cast<std::size_t>(count), readLayer);
      for (std::size_t li = start; li < end; ++li) {
        if (failures[li - start]) {
          recordFailure(p.findings, {p.read.arrays[li].lines.input, Pass::reading, kAfterEveryLine},
                        failures[li - start]);
        }
        if (!p.read.arrays[li].read && !p.read.arrays[li].passedOver) ++p.read.unreadableArrays;
      }
    } else {
      // The failure of the lowest layer that fails, before any later one's.
      toldTo(p.findings, {arrayOrder(first), Pass::reading, kAfterEveryLine}, [&] {
        try {
          runConcurrently(static_cast<std::size_t>(count), readLayer);
        } catch (...) {
          failed = true;
          throw;
        }
      });
    }
    first += count;
  }
  p.read.layersLookedAt = first - 1;
}

// Pass, one step at a time: every array whole, in layer order, each read
// before the next is opened, for a run that reads the arrays before it knows
// which values its shares need.
std::vector<std::vector<double>> readArraysWhole(Passes& p) {
  std::vector<std::vector<double>> arrays;
  for (std::int64_t layer = 1; layer <= p.inputs.layers; ++layer) {
    const std::string path = p.inputs.arrayPath(layer);
    ArrayRead& array = p.read.arrays.emplace_back();
    array.lines = reportFor(p, arrayOrder(layer));
    naming("reading " + path, [&] { arrays.push_back(readWholeHK(path, reportOf(p, array.lines))); });
    array.read = true;
    array.values = arrays.back().size();
  }
  p.read.layersLookedAt = p.inputs.layers;
  return arrays;
}

// Pass, one step at a time: of the arrays read whole, the values allocation
// table t needs.
void keepNeeded(Passes& p, std::size_t t, const std::vector<std::vector<double>>& arrays) {
  const std::vector<std::vector<std::uint64_t>> needed = conductivitiesNeeded(p, p.inputs.layers);
  naming("reading " + p.inputs.path(kAllocationTables[t]), [&] {
    p.hkLayers.clear();
    for (std::size_t li = 0; li < arrays.size(); ++li) {
      p.hkLayers.push_back(keepPositions(arrays[li], li < needed.size() ? needed[li] : std::vector<std::uint64_t>()));
    }
  });
}

// Pass: where allocation table t's rows lie in the arrays, and each row's
// conductivity times its factor, in the table's place; the conductivities
// are used up here. A run fails on the first row outside the arrays. A check
// judges every row against the arrays read whole and tells each one outside;
// it weighs the rows only where all of them could be judged, lie within and
// read, and of a table with failing lines finds the cells whose totals are
// zero among the rows that read.
void weighTable(Passes& p, std::size_t t) {
  if (!p.allocationHeld[t] || p.read.layersLookedAt < p.inputs.layers) return;
  const Table table = kAllocationTables[t];
  const std::string& path = p.inputs.path(table);
  toldTo(p.findings, {tableOrder(table), Pass::positions, 0}, [&] {
    naming("building the share map of " + path, [&] {
      const LayerProps& rows = p.allocation[t].table;
      if (readsOn(p)) {
        PositionCheck positions;
        positions.findings = &p.findings;
        positions.input = tableOrder(table);
        positions.failedRows = failedRowsOf(tableRead(p, table).lines);
        for (const ArrayRead& array : p.read.arrays) positions.arrayWhole.push_back(array.whole());
        checkPositions(rows, path, p.hkLayers, &positions, layersHint(p.inputs));
        p.read.allocation[t].positionsNotJudged = positions.notJudged;
        p.read.allocation[t].layersNotJudged = positions.layersNotJudged;
        if (positions.outside != 0 || positions.notJudged != 0) return;
        if (!positions.failedRows.empty()) {
          for (const std::size_t row : zeroTotalsOfRowsRead(rows, positions.failedRows, path, p.hkLayers)) {
            p.read.allocation[t].zeroTotals.push_back({row, rows.rows.store.cellOf(row)});
          }
          return;
        }
      }
      p.weighed[t] = weighRows(std::move(p.allocation[t].table), p.allocation[t].runs, path, p.hkLayers,
                               layersHint(p.inputs));
      p.sharesKnown[t] = true;
    });
  });
}

void letGoOfConductivities(Passes& p) { HkLayers().swap(p.hkLayers); }

// Pass: well table t.
void readWellTable(Passes& p, std::size_t t) {
  const Table table = kWellTables[t];
  const std::string& path = p.inputs.path(table);
  TableRead& record = tableRead(p, table);
  record.lines = reportFor(p, tableOrder(table));
  if (passedOverByCheck(p, tableOrder(table), path)) return;
  toldTo(p.findings, {tableOrder(table), Pass::reading, kAfterEveryLine}, [&] {
    // Of the wells, a run and a check need their names, uses and pumping
    // values: the other numbers are judged as they are read, and not kept.
    naming("reading " + path, [&] {
      wellTable(p, t) = readCellProps(path, reportOf(p, record.lines), IntegerColumns::judgedOnly);
    });
    record.read = true;
    record.rows = rowsRead(wellTable(p, t).names.size(), failedRowsOf(record.lines));
    // Its keys while its names are at hand, beside the other table's reading.
    // Should that run out of memory, they are found once both tables are
    // read, as a table's keys always were: which failure wins stays.
    try {
      p.keysOfTable[t] = keysOfWells(wellTable(p, t));
    } catch (const std::bad_alloc&) {
      // not found yet: findWellKeys finds them
    }
  });
}

// Pass: the share keys of the wells of both tables, by the map each looks up.
void findWellKeys(Passes& p, const std::string& doing) {
  p.keys = naming(doing, [&] {
    WellKeys keys[2];
    for (std::size_t t = 0; t < 2; ++t) {
      keys[t] = p.keysOfTable[t] ? std::move(p.keysOfTable[t]).value() : keysOfWells(wellTable(p, t));
      p.keysOfTable[t].reset();
    }
    return joinWellKeys(std::move(keys[0]), std::move(keys[1]), p.wells.irrigation.uses.size());
  });
}

const std::vector<ShareLookup>& lookupsOf(const Passes& p, std::size_t t) {
  return t == 0 ? p.keys.irrigation : p.keys.domestic;
}

// The rows of allocation table t held: weighed where its shares can be known,
// as read otherwise (a check's).
const RowStore& rowsHeld(const Passes& p, std::size_t t) {
  return p.sharesKnown[t] ? p.weighed[t].store : p.allocation[t].table.rows.store;
}

// Pass: allocation table t's share map, keeping only the shares its wells
// look up (every one, where lookups is null). A map is made of a table that
// read whole, every array read (in a run, always): its shares where the table
// was weighed, else (a check's) its keys alone. While the rows are held, what
// the judgments need of them; then, where the runs tell which layers the
// table lists, the rows are let go, and the next map is built without them.
void buildShareMap(Passes& p, std::size_t t, const std::vector<ShareLookup>* lookups) {
  if (!p.allocationHeld[t]) return;
  const Table table = kAllocationTables[t];
  const std::vector<CellRun>& runs = p.allocation[t].runs;
  TableRead& record = tableRead(p, table);
  AllocationRead& judged = p.read.allocation[t];
  naming("building the share map of " + p.inputs.path(table), [&] {
    const std::vector<std::size_t> failedRows = failedRowsOf(record.lines);
    // Found by the map as it is built, where it judges every cell; else from the rows.
    std::vector<std::pair<std::size_t, std::size_t>> repeats;
    bool repeatsFound = false;
    if (p.read.layersLookedAt >= p.inputs.layers && failedRows.empty()) {
      const std::vector<ShareKey> wanted = lookups != nullptr ? keysOf(*lookups) : std::vector<ShareKey>();
      p.mapKnown[t] = true;
      if (p.sharesKnown[t]) {
        CellFindings found;
        p.maps[t] = sharesOf(p.weighed[t], runs, lookups != nullptr ? &wanted : nullptr,
                             judgesMistakes(p) ? &found : nullptr);
        for (const std::size_t row : found.zeroTotalRows) judged.zeroTotals.push_back({row, rowsHeld(p, t).cellOf(row)});
        repeats = std::move(found.repeatedRows);
        repeatsFound = judgesMistakes(p);
      } else {
        p.maps[t] = keysOnlyMap(p.allocation[t].table, wanted);
      }
    }
    const RowStore& rows = rowsHeld(p, t);
    record.rows = rowsRead(rows.size(), failedRows);
    if (judgesMistakes(p)) {
      if (!repeatsFound) repeats = repeatedRowsOf(rows, runs, failedRows);
      for (const auto& [row, before] : repeats) {
        judged.repeatedRows.push_back({row, before, rows.cellOf(row), rows.layerOf(row)});
      }
    }
  });
  if (runsGiveTheirLayers(runs)) {
    p.allocation[t].table = LayerProps();
    p.weighed[t] = WeighedRows();
  }
}

// Pass: of the keys each map lacks, those that the other map's table lists
// (listed(t, key): whether table t does), for the failures of the wells that
// look them up. Nearly always no map lacks any, and nothing is searched.
template <class Listed>
void findKeysListedByTheOther(Passes& p, Listed&& listed) {
  for (std::size_t t = 0; t < 2; ++t) {
    naming("building " + bothOutputs(), [&] {
      for (const ShareKey& key : keysLacking(p.maps[t], keysOf(lookupsOf(p, t)))) {
        if (listed(1 - t, key)) p.listedByTheOther[t].push_back(key);
      }
    });
  }
}

// Whether table t lists the key, while its rows are held.
auto inTheTables(const Passes& p) {
  return [&p](std::size_t t, const ShareKey& key) {
    return p.allocationHeld[t] && tableLists(rowsHeld(p, t), p.allocation[t].runs, key);
  };
}

// The same once the rows are gone, of maps that hold every key of their
// tables.
auto inTheMaps(const Passes& p) {
  return [&p](std::size_t t, const ShareKey& key) { return mapHolds(p.maps[t], key); };
}

// The wells are looked up without the tables, as they were read without the
// arrays.
void letGoOfTable(Passes& p, std::size_t t) {
  p.allocationHeld[t] = false;
  p.allocation[t] = AllocationTable();
  p.weighed[t] = WeighedRows();
}

// The likely mistakes: a check's warnings, a strict run's refusals.
LikelyMistakes likelyMistakesOf(Passes& p) { return readsOn(p) ? LikelyMistakes{&p.findings, false} : LikelyMistakes{&p.refusals, true}; }

// Pass: the lines of both files; a multiplier that is not finite is a likely
// mistake. A check's building tells every failing well and makes no line:
// the rows of the wells' failing lines are passed over, and of a map it
// could not make, no lookup is judged.
void buildLines(Passes& p) {
  p.files = naming("building " + bothOutputs(), [&] {
    const ShareMapsOfWells maps{p.mapKnown[0] ? &p.maps[0] : nullptr,
                                p.mapKnown[1] ? &p.maps[1] : nullptr,
                                p.inputs.path(Table::irrigationWells),
                                p.inputs.path(Table::semiWells),
                                p.inputs.path(Table::irrigationAllocation),
                                p.inputs.path(Table::domesticAllocation),
                                {p.listedByTheOther[0], p.listedByTheOther[1]}};
    BuildCheck check{&p.findings, {tableOrder(Table::irrigationWells), tableOrder(Table::semiWells)}, {}, {}};
    for (std::size_t t = 0; t < 2; ++t) {
      check.failedRows[t] = failedRowsOf(tableRead(p, kWellTables[t]).lines);
      check.sharesKnown[t] = p.sharesKnown[t];
    }
    const LikelyMistakes mistakes = likelyMistakesOf(p);
    return buildMultiplierFiles(p.wells, p.keys, maps, readsOn(p) ? &check : nullptr,
                                judgesMistakes(p) ? &mistakes : nullptr);
  });
}

// Pass: every likely mistake of what was read.
void judgeLikelyMistakes(Passes& p) {
  if (!judgesMistakes(p)) return;
  naming("building " + bothOutputs(), [&] { judgeLikelyMistakes(likelyMistakesOf(p), p.inputs, p.read, p.wells); });
}

// The passes, in order, on the threads planned. Of the positions, the
// irrigation table's are judged first: every failure before them is known
// once the arrays are read. The conductivities are used up before the wells
// are read: a run never holds both.
MultiplierFiles passes(Passes& p) {
  const FindingAt firstPositions{tableOrder(Table::irrigationAllocation), Pass::positions, 0};
  const auto stage = [&](const char* name, auto&& pass) { timed(name, p.stageTimes, pass); };
  stage("tables", [&] { bothSideBySide([&](std::size_t t) { readAllocationTable(p, t); }); });
  stage("hk", [&] { readConductivities(p); });
  checkpoint(p.findings, firstPositions);
  stage("weights", [&] {
    bothSideBySide([&](std::size_t t) { weighTable(p, t); });
    letGoOfConductivities(p);
  });
  checkpoint(p.findings);
  stage("wells", [&] {
    bothSideBySide([&](std::size_t t) { readWellTable(p, t); });
    findWellKeys(p, "reading " + p.inputs.path(Table::irrigationWells));
  });
  stage("share-map", [&] {
    bothSideBySide([&](std::size_t t) { buildShareMap(p, t, &lookupsOf(p, t)); });
    findKeysListedByTheOther(p, inTheTables(p));
    for (std::size_t t = 0; t < 2; ++t) letGoOfTable(p, t);
  });
  checkpoint(p.findings);
  stage("build", [&] {
    // The likely mistakes are judged beside the lines, which need nothing of them.
    if (!judgesMistakes(p)) return buildLines(p);
    bothSideBySide([&](std::size_t job) { return job == 0 ? buildLines(p) : judgeLikelyMistakes(p); });
  });
  checkpoint(p.refusals);
  return std::move(p.files);
}

// The same passes as their steps follow one another, each complete before
// the next starts: no input is opened before everything read earlier
// succeeded. The arrays are read before the tables, so they are kept whole
// until the tables say what they need, and each table's map holds every key.
MultiplierFiles passesOneStepAtATime(Passes& p) {
  const std::vector<std::vector<double>> arrays = readArraysWhole(p);
  for (std::size_t t = 0; t < 2; ++t) {
    readAllocationTable(p, t);
    checkpoint(p.findings);
    keepNeeded(p, t, arrays);
    weighTable(p, t);
    checkpoint(p.findings);
    buildShareMap(p, t, nullptr);
    letGoOfTable(p, t);  // the next table's needs are its own
  }
  for (std::size_t t = 0; t < 2; ++t) {
    readWellTable(p, t);
    checkpoint(p.findings);
  }
  findWellKeys(p, "building " + bothOutputs());
  findKeysListedByTheOther(p, inTheMaps(p));
  buildLines(p);
  judgeLikelyMistakes(p);
  checkpoint(p.refusals);
  return std::move(p.files);
}

void runOnThisThread(const Inputs& inputs, const RunOptions& options) {
  const InputSurvey survey = surveyInputs(inputs);
  const std::size_t threads = plannedThreadsFor(survey);
  // Each attempt's findings are its own.
  const auto attempt = [&] {
    Findings findings = stopAtFirst();
    Passes p{inputs, options.mode, survey, options.stageTimes, findings};
    return survey.tablePipeOrDevice ? passesOneStepAtATime(p) : passes(p);
  };
  MultiplierFiles files;
  if (survey.pipeOrDevice) {
    // A pipe or a device may block or never end: one job at a time, so that
    // none is opened before every input before it was read, nor read twice.
    // Among the arrays alone, the tables, which come after them but are
    // files, are still read first, so that an array through a pipe keeps
    // only the values they name, as one on a file does.
    runOneJobAtATime();
    files = attempt();
  } else {
    // The threads are decided before any starts; should memory still run out
    // with several, the run starts again on one, from nothing.
    files = onThreadsOrOne(threads, attempt);
  }
  timed("write", options.stageTimes, [&] {
    naming("writing " + bothOutputs(), [&] { writeMultiplierFiles(files); });
  });
}

}  // namespace

InputsRead readEveryInput(const Inputs& inputs, const InputSurvey& survey, Findings& findings) {
  const StageTimes none;
  Passes p{inputs, Mode::check, survey, none, findings};
  passes(p);
  return std::move(p.read);
}

void runPumpingMultipliers(const Inputs& inputs, const RunOptions& options) {
  // The stack the run needs is its own, not what the main thread was given
  // (ulimit -s).
  runOnOwnStack([&] { runOnThisThread(inputs, options); });
}
