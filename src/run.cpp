#include "run.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/integer.h"
#include "platform/memory.h"
#include "platform/parallel.h"
#include "mistakes.h"

// The run as a list of passes, each over what the ones before it made. The
// allocation tables come first, since they say which conductivities the
// shares need: each array is then read and every value of it judged, but only
// the needed ones converted and kept, so memory follows the tables rather
// than the grid. The wells come before the shares, which are kept only for
// the keys the wells look up. Each pass tells its findings to one list; a
// checkpoint throws the earliest in the order of a run one step at a time
// (the arrays in layer order, then the irrigation table and its positions,
// then the domestic one, then the wells), so a table's failure waits for its
// turn. A run whose inputs include a pipe or a device goes through the same
// passes one step at a time; a check goes through them reading on. A strict
// run adds passes that judge what the check warns of, told to findings of
// their own, which are thrown only once every pass of a plain run succeeded:
// a failure of a plain run is always the one it reports.

std::int64_t layerCountArgument(const std::string& text) {
  const IntegerResult result = toInteger(text);
  if (result.status != IntegerStatus::ok) {
    throw Error(std::string("argument 2 (NLAYERS): ") + integerMessage(result.status) + ": " + quoted(text));
  }
  return result.value;
}

namespace {

constexpr Table kAllocationTables[2] = {Table::irrigationAllocation, Table::domesticAllocation};
constexpr Table kWellTables[2] = {Table::irrigationWells, Table::semiWells};

// What the run may find before it opens anything.
struct InputSurvey {
  bool pipeOrDevice = false;       // some input may block or never end
  bool tablePipeOrDevice = false;  // some table may
  std::int64_t arraysPresent = 0;  // arrays 1 .. this exist; a run fails at the next
  std::uint64_t arrayBytes = 0;    // the sizes of those arrays, added up
  std::uint64_t tableBytes = 0;    // the sizes of the four tables, added up
};

// The inputs in the order a run one step at a time reads them: the arrays up
// to the first that is missing, where such a run fails, and a batch beyond it
// (as many as readHKLayers may have started by then), then the tables.
InputSurvey surveyInputs(const Inputs& inputs) {
  InputSurvey survey;
  bool missing = false;
  std::int64_t lastToLookAt = inputs.layers;
  for (std::int64_t layer = 1; layer <= lastToLookAt; ++layer) {
    const std::string path = inputs.arrayPath(layer);
    if (isPipeOrDevice(path)) survey.pipeOrDevice = true;
    if (missing) continue;
    if (fileExists(path)) {
      survey.arraysPresent = layer;
      survey.arrayBytes += fileSizeHint(path);
    } else {
      missing = true;
      lastToLookAt = std::min(inputs.layers, layer + kArraysReadAtOnce);
    }
  }
  for (const std::string& path : inputs.tables) {
    if (isPipeOrDevice(path)) survey.pipeOrDevice = survey.tablePipeOrDevice = true;
    survey.tableBytes += fileSizeHint(path);
  }
  return survey;
}

// What a run on one thread needs at its peak, over-estimated from the sizes
// of its inputs: every table byte becomes up to about eight bytes of rows,
// orders, kept conductivities, shares and output lines (the smallest data
// limit, ulimit -d, under which one thread succeeds was 6.5 times the table
// bytes on a model whose tables are mostly wells, 6.0 on one of mostly
// allocation rows); an array is read a chunk at a time, but a line of it is
// held whole, and a file may be one line.
std::uint64_t memoryNeeded(const InputSurvey& survey) {
  constexpr std::uint64_t kFixed = std::uint64_t{16} << 20;
  constexpr std::uint64_t kPerTableByte = 8;
  const std::uint64_t tables =
      survey.tableBytes > UINT64_MAX / 16 ? UINT64_MAX / 2 : survey.tableBytes * kPerTableByte;
  const std::uint64_t arrays = std::min(survey.arrayBytes, UINT64_MAX / 4);
  return kFixed + tables + arrays;
}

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

// Runs job(0) .. job(count - 1) side by side; what they fail with is theirs
// to tell, but running out of memory, which is no finding, ends the pass.
template <class Job>
void sideBySide(std::size_t count, Job&& job) {
  for (const std::exception_ptr& failure : runEachConcurrently(count, job)) {
    if (failure) std::rethrow_exception(failure);
  }
}

template <class Job>
void bothSideBySide(Job&& job) {
  sideBySide(2, std::forward<Job>(job));
}

// What a strict run's readers tell it, and its own findings.
struct StrictReading {
  Findings findings = stopAtFirst();
  LineReport tables[kTables];  // which do not read on
  std::vector<LineReport> arrays;  // per layer
  CellFindings cells[2];  // of each allocation table

  StrictReading() {
    for (std::size_t t = 0; t < kTables; ++t) tables[t].input = tableOrder(static_cast<Table>(t));
  }
  Doubts doubts() { return {&findings, true}; }
};

// What the passes of a run have read and made so far.
struct Passes {
  const Inputs& inputs;
  Findings& findings;
  CheckReading* check = nullptr;    // a check's, which reads on
  StrictReading* strict = nullptr;  // a strict run's

  AllocationTable allocation[2] = {};
  bool allocationRead[2] = {false, false};
  HkLayers hkLayers = {};
  // A run's tables once weighed: their factors are used up, their runs are
  // those of allocation.
  WeighedRows weighed[2] = {};
  WellTables wells = {};
  bool wellsRead[2] = {false, false};
  std::optional<WellKeys> keysOfTable[2] = {};  // of each well table, found as it was read, until joined
  WellKeys keys = {};
  TPropMap maps[2] = {};
  std::vector<ShareKey> listedByTheOther[2] = {};  // see ShareMapsOfWells
  MultiplierFiles files = {};
};

CellProps& wellTable(Passes& p, std::size_t t) { return t == 0 ? p.wells.irrigation : p.wells.semi; }

LineReport* reportOf(Passes& p, Table table) {
  if (p.check != nullptr) return &p.check->tables[static_cast<std::size_t>(table)];
  if (p.strict != nullptr) return &p.strict->tables[static_cast<std::size_t>(table)];
  return nullptr;
}

// A check reads no pipe or device: reading it would block until something
// writes to it, and take the data a run is meant to have.
bool passedOverByCheck(Passes& p, std::size_t input, const std::string& path) {
  if (p.check == nullptr || !isPipeOrDevice(path)) return false;
  recordFinding(p.findings, {input, Pass::reading, 0},
                path +
                    ": warning: not checked: a pipe or a device, which only a run reads (reading it here would take "
                    "its data from the run)",
                true);
  return true;
}

// Pass: allocation table t and the order of its rows.
void readAllocationTable(Passes& p, std::size_t t) {
  const Table table = kAllocationTables[t];
  const std::string& path = p.inputs.path(table);
  if (passedOverByCheck(p, tableOrder(table), path)) return;
  toldTo(p.findings, {tableOrder(table), Pass::reading, kAfterEveryLine}, [&] {
    naming("reading " + path, [&] {
      AllocationTable read{readLayerProps(path, reportOf(p, table)), {}};
      read.runs = runsByCell(read.table);
      p.allocation[t] = std::move(read);
      p.allocationRead[t] = true;
    });
  });
}

// The positions every allocation table read needs of each array.
std::vector<std::vector<std::uint64_t>> conductivitiesNeeded(Passes& p, std::int64_t layers) {
  std::vector<TableInCellOrder> tables;
  for (std::size_t t = 0; t < 2; ++t) {
    if (p.allocationRead[t]) tables.push_back({&p.allocation[t].table, &p.allocation[t].runs});
  }
  if (tables.empty()) return {};
  return naming("reading " + p.inputs.path(kAllocationTables[p.allocationRead[0] ? 0 : 1]),
                [&] { return conductivitiesNeeded(tables, layers); });
}

// Pass: every array, every value judged; kept are those the tables that were
// read need (of a table that failed, none: its failure ends the run before
// any share is built).
void readConductivities(Passes& p, const InputSurvey& survey) {
  const HeapInHugePages heap;  // for the lists of positions and values, one of each a layer
  std::vector<std::vector<std::uint64_t>> needed =
      conductivitiesNeeded(p, std::min(p.inputs.layers, survey.arraysPresent));
  toldTo(p.findings, {arrayOrder(1), Pass::reading, kAfterEveryLine}, [&] {
    p.hkLayers = naming("reading " + p.inputs.arrayPath(1), [&] {
      return readHKLayers(p.inputs, std::move(needed), p.strict != nullptr ? &p.strict->arrays : nullptr);
    });
  });
}

// Pass: well table t.
void readWellTable(Passes& p, std::size_t t) {
  const Table table = kWellTables[t];
  const std::string& path = p.inputs.path(table);
  if (passedOverByCheck(p, tableOrder(table), path)) return;
  toldTo(p.findings, {tableOrder(table), Pass::reading, kAfterEveryLine}, [&] {
    // Of the wells, a run and a check need their names, uses and pumping
    // values: the other numbers are judged as they are read, and not kept.
    naming("reading " + path,
           [&] { wellTable(p, t) = readCellProps(path, reportOf(p, table), IntegerColumns::judgedOnly); });
    p.wellsRead[t] = true;
    // Its keys while its names are at hand, beside the other table's reading.
    // Should that run out of memory, they are found once both tables are
    // read, as a table's keys always were: which failure wins stays.
    try {
      p.keysOfTable[t] = keysOfWells(wellTable(p, t));
    } catch (const std::bad_alloc&) {
      // not found yet: keysOfBothTables finds them
    }
  });
}

// The share keys of the wells of both tables, by the map each looks up.
WellKeys keysOfBothTables(Passes& p) {
  WellKeys keys[2];
  for (std::size_t t = 0; t < 2; ++t) {
    keys[t] = p.keysOfTable[t] ? std::move(p.keysOfTable[t]).value() : keysOfWells(wellTable(p, t));
    p.keysOfTable[t].reset();
  }
  return joinWellKeys(std::move(keys[0]), std::move(keys[1]), p.wells.irrigation.uses.size());
}

void findWellKeys(Passes& p) {
  p.keys = naming("reading " + p.inputs.path(Table::irrigationWells), [&] { return keysOfBothTables(p); });
}

// What follows the failure of a row whose layer lies past the arrays: that
// the array of the next layer exists, where it does (NLAYERS is most likely
// too small).
std::string layersHint(const Inputs& inputs) {
  if (inputs.layers < 0 || inputs.layers == INT64_MAX) return "";
  const std::string next = inputs.arrayPath(inputs.layers + 1);
  if (!fileExists(next)) return "";
  return ": " + next + " exists: is NLAYERS " + std::to_string(inputs.layers + 1) + "?";
}

// Pass: where allocation table t's rows lie in the arrays, and each row's
// conductivity times its factor, in the table's place. The conductivities
// are used up here.
void weighTable(Passes& p, std::size_t t) {
  if (!p.allocationRead[t]) return;
  const Table table = kAllocationTables[t];
  const std::string& path = p.inputs.path(table);
  toldTo(p.findings, {tableOrder(table), Pass::positions, 0}, [&] {
    naming("building the share map of " + path, [&] {
      p.weighed[t] = weighRows(std::move(p.allocation[t].table), p.allocation[t].runs, path, p.hkLayers,
                               layersHint(p.inputs));
    });
  });
}

// Pass: allocation table t's share map, once weighed, keeping only the
// shares its wells look up (all of them when lookups is null).
void buildShareMap(Passes& p, std::size_t t, const std::vector<ShareLookup>* lookups) {
  if (!p.allocationRead[t]) return;
  const std::string& path = p.inputs.path(kAllocationTables[t]);
  naming("building the share map of " + path, [&] {
    const std::vector<ShareKey> wanted = lookups != nullptr ? keysOf(*lookups) : std::vector<ShareKey>();
    p.maps[t] = sharesOf(p.weighed[t], p.allocation[t].runs, lookups != nullptr ? &wanted : nullptr,
                         p.strict != nullptr ? &p.strict->cells[t] : nullptr);
  });
}

// Both output names, for a failure of the passes that make both.
std::string bothOutputs() { return std::string(kIrrigationFile) + " and " + kSemiFile; }

ShareMapsOfWells mapsOfWells(const Passes& p, const TPropMap* irrigation, const TPropMap* domestic) {
  return {irrigation,
          domestic,
          p.inputs.path(Table::irrigationWells),
          p.inputs.path(Table::semiWells),
          p.inputs.path(Table::irrigationAllocation),
          p.inputs.path(Table::domesticAllocation),
          {p.listedByTheOther[0], p.listedByTheOther[1]}};
}

// Pass: of the keys each map lacks, those that the other map's table lists
// (listed(t, key): whether table t does), for the failures of the wells that
// look them up. Nearly always no map lacks any, and nothing is searched.
template <class Listed>
void findKeysListedByTheOther(Passes& p, Listed&& listed) {
  const std::vector<ShareLookup>* lookups[2] = {&p.keys.irrigation, &p.keys.domestic};
  for (std::size_t t = 0; t < 2; ++t) {
    naming("building " + bothOutputs(), [&] {
      for (const ShareKey& key : keysLacking(p.maps[t], keysOf(*lookups[t]))) {
        if (listed(1 - t, key)) p.listedByTheOther[t].push_back(key);
      }
    });
  }
}

// The same while the tables' rows are held: rows[t] those of table t, as
// read (a check's) or weighed (a run's).
void findKeysListedByTheOtherTable(Passes& p, const RowStore* const (&rows)[2]) {
  findKeysListedByTheOther(p, [&](std::size_t t, const ShareKey& key) {
    return p.allocationRead[t] && tableLists(*rows[t], p.allocation[t].runs, key);
  });
}

// Pass: the lines of both files; a strict run's multipliers that are not
// finite are told to its findings.
void buildLines(Passes& p) {
  p.files = naming("building " + bothOutputs(), [&] {
    const ShareMapsOfWells maps = mapsOfWells(p, &p.maps[0], &p.maps[1]);
    if (p.strict == nullptr) return buildMultiplierFiles(p.wells, p.keys, maps);
    const Doubts doubts = p.strict->doubts();
    return buildMultiplierFiles(p.wells, p.keys, maps, nullptr, &doubts);
  });
}

// A strict run's pass over the arrays read: heading lines that read as
// numbers, sizes that differ. sizes[L - 1] is layer L's number of values.
void doubtArrays(Passes& p, const std::vector<std::uint64_t>& sizes) {
  if (p.strict == nullptr) return;
  const Doubts doubts = p.strict->doubts();
  for (std::size_t li = 0; li < p.strict->arrays.size(); ++li) {
    doubtArrayHeading(doubts, p.strict->arrays[li], p.inputs.arrayPath(static_cast<std::int64_t>(li) + 1));
  }
  doubtArraySizes(doubts, p.inputs, sizes, std::vector<unsigned char>(sizes.size(), 1));
}

std::vector<std::uint64_t> sizesOf(const HkLayers& hkLayers) {
  std::vector<std::uint64_t> sizes;
  for (const HkArray& array : hkLayers) sizes.push_back(array.valueCount);
  return sizes;
}

// A strict run's pass over allocation table t once its map is built from its
// weighed rows: its heading, its repeated rows, its cells whose totals are
// zero.
void doubtAllocationTable(Passes& p, std::size_t t) {
  if (p.strict == nullptr || !p.allocationRead[t]) return;
  const Table table = kAllocationTables[t];
  const std::string& path = p.inputs.path(table);
  const Doubts doubts = p.strict->doubts();
  naming("building the share map of " + path, [&] {
    doubtTableHeading(doubts, p.strict->tables[static_cast<std::size_t>(table)], path);
    doubtRepeatedRows(doubts, p.weighed[t].store, p.strict->cells[t].repeatedRows, table, path);
    doubtZeroTotals(doubts, p.weighed[t].store, p.strict->cells[t].zeroTotalRows, table, path);
  });
}

// A strict run's pass over both well tables: their headings, their names and
// uses. Of a table that failed there is nothing to judge, and the failure is
// the run's.
void doubtWellTables(Passes& p) {
  if (p.strict == nullptr) return;
  const Doubts doubts = p.strict->doubts();
  WellsRead wells;
  for (std::size_t t = 0; t < 2; ++t) {
    const Table table = kWellTables[t];
    doubtTableHeading(doubts, p.strict->tables[static_cast<std::size_t>(table)], p.inputs.path(table));
    wells.tables[t] = &wellTable(p, t);
  }
  naming("building " + bothOutputs(), [&] { doubtWellTexts(doubts, p.inputs, wells); });
}

// The end of a strict run's passes, once every pass of a plain run succeeded.
void strictCheckpoint(Passes& p) {
  if (p.strict != nullptr) checkpoint(p.strict->findings);
}

void writeLines(const Passes& p) {
  naming("writing " + bothOutputs(), [&] { writeMultiplierFiles(p.files); });
}

// Every pass up to the lines of both files, on the threads planned; the
// findings of each attempt are its own.
MultiplierFiles multipliersOf(const Inputs& inputs, const InputSurvey& survey, const RunOptions& options) {
  const StageTimes& stageTimes = options.stageTimes;
  Findings findings = stopAtFirst();
  StrictReading strict;
  Passes p{inputs, findings, nullptr, options.strict ? &strict : nullptr};
  // Of the positions, the irrigation table's are judged first: every failure
  // before them is known once the arrays are read.
  const FindingAt firstPositions{tableOrder(Table::irrigationAllocation), Pass::positions, 0};
  timed("tables", stageTimes, [&] { bothSideBySide([&](std::size_t t) { readAllocationTable(p, t); }); });
  timed("hk", stageTimes, [&] { readConductivities(p, survey); });
  checkpoint(findings, firstPositions);
  doubtArrays(p, sizesOf(p.hkLayers));
  // The conductivities are used up before the wells are read: a run never
  // holds both.
  timed("weights", stageTimes, [&] {
    bothSideBySide([&](std::size_t t) { weighTable(p, t); });
    HkLayers().swap(p.hkLayers);
  });
  // Every failure before the wells' is known now.
  checkpoint(findings);
  timed("wells", stageTimes, [&] {
    bothSideBySide([&](std::size_t t) { readWellTable(p, t); });
    if (p.wellsRead[0] && p.wellsRead[1]) findWellKeys(p);
  });
  timed("share-map", stageTimes, [&] {
    const std::vector<ShareLookup>* lookups[2] = {&p.keys.irrigation, &p.keys.domestic};
    // A strict run judges the wells beside the maps.
    sideBySide(p.strict != nullptr ? 3 : 2, [&](std::size_t job) {
      if (job == 2) return doubtWellTables(p);
      buildShareMap(p, job, lookups[job]);
      doubtAllocationTable(p, job);
      // Its map is built: where the runs tell which layers the table lists,
      // its rows are needed no more, and the next map is built without them.
      if (runsGiveTheirLayers(p.allocation[job].runs)) p.weighed[job] = WeighedRows();
    });
    const RowStore* const weighed[2] = {&p.weighed[0].store, &p.weighed[1].store};
    findKeysListedByTheOtherTable(p, weighed);
    for (std::size_t t = 0; t < 2; ++t) {
      p.allocation[t] = AllocationTable();
      p.weighed[t] = WeighedRows();
    }
  });
  checkpoint(findings);
  timed("build", stageTimes, [&] { buildLines(p); });
  strictCheckpoint(p);
  return std::move(p.files);
}

// The same passes as their steps follow one another, each complete before
// the next starts: no input is opened before everything read earlier
// succeeded. The arrays are read before the tables, so they are kept whole
// until the tables say what they need.
void runOneStepAtATime(const Inputs& inputs, bool strictly) {
  runOneJobAtATime();
  Findings findings = stopAtFirst();
  StrictReading strict;
  Passes p{inputs, findings, nullptr, strictly ? &strict : nullptr};
  std::vector<std::vector<double>> arrays;
  std::vector<std::uint64_t> sizes;
  for (std::int64_t layer = 1; layer <= inputs.layers; ++layer) {
    const std::string path = inputs.arrayPath(layer);
    LineReport* report = nullptr;
    if (strictly) {
      strict.arrays.emplace_back();
      strict.arrays.back().input = arrayOrder(layer);
      report = &strict.arrays.back();
    }
    naming("reading " + path, [&] { arrays.push_back(readWholeHK(path, report)); });
    sizes.push_back(arrays.back().size());
  }
  doubtArrays(p, sizes);
  for (std::size_t t = 0; t < 2; ++t) {
    readAllocationTable(p, t);
    checkpoint(findings);
    const std::vector<std::vector<std::uint64_t>> needed = conductivitiesNeeded(p, inputs.layers);
    naming("reading " + inputs.path(kAllocationTables[t]), [&] {
      p.hkLayers.clear();
      for (std::size_t li = 0; li < arrays.size(); ++li) {
        p.hkLayers.push_back(keepPositions(arrays[li], li < needed.size() ? needed[li] : std::vector<std::uint64_t>()));
      }
    });
    weighTable(p, t);
    checkpoint(findings);
    buildShareMap(p, t, nullptr);
    doubtAllocationTable(p, t);
    // Its map is built: the next table's needs are its own.
    p.allocationRead[t] = false;
    p.allocation[t] = AllocationTable();
    p.weighed[t] = WeighedRows();
  }
  for (std::size_t t = 0; t < 2; ++t) {
    readWellTable(p, t);
    checkpoint(findings);
  }
  p.keys = naming("building " + bothOutputs(), [&] { return keysOfBothTables(p); });
  // The maps hold every key of their tables.
  findKeysListedByTheOther(p, [&](std::size_t t, const ShareKey& key) { return mapHolds(p.maps[t], key); });
  doubtWellTables(p);
  buildLines(p);
  strictCheckpoint(p);
  writeLines(p);
}

// A check's pass over the arrays: each value judged, those the tables name
// kept, a batch of layers at a time, but never more than the arrays that may
// still fail before the check stops looking.
void readArraysReadingOn(Passes& p) {
  CheckReading& c = *p.check;
  std::vector<std::vector<std::uint64_t>> needed = conductivitiesNeeded(p, p.inputs.layers);
  std::int64_t first = 1;
  while (first <= p.inputs.layers && c.unreadableArrays < kUnreadableArraysLookedAt) {
    const std::int64_t left = p.inputs.layers - first + 1;
    const auto mayFail = static_cast<std::int64_t>(kUnreadableArraysLookedAt - c.unreadableArrays);
    const std::int64_t batch = std::min({static_cast<std::int64_t>(coreCount()), mayFail, left});
    const auto start = static_cast<std::size_t>(first - 1);
    const std::size_t end = start + static_cast<std::size_t>(batch);
    c.arrays.resize(end);
    c.arrayRead.resize(end);
    p.hkLayers.resize(end);
    // Bytes, not bits: the layers' jobs write their own entries at the same time.
    std::vector<unsigned char> passedOver(static_cast<std::size_t>(batch));
    sideBySide(static_cast<std::size_t>(batch), [&](std::size_t i) {
      const std::size_t li = start + i;
      const std::int64_t layer = first + static_cast<std::int64_t>(i);
      const std::string path = p.inputs.arrayPath(layer);
      LineReport& report = c.arrays[li];
      report = reportInto(p.findings, arrayOrder(layer));
      if (passedOverByCheck(p, report.input, path)) {
        passedOver[i] = true;
        return;
      }
      toldTo(p.findings, {report.input, Pass::reading, kAfterEveryLine}, [&] {
        p.hkLayers[li] = naming("reading " + path, [&] {
          return readHK(path, li < needed.size() ? std::move(needed[li]) : std::vector<std::uint64_t>(), &report);
        });
        c.arrayRead[li] = true;
      });
    });
    for (std::size_t i = 0; i < static_cast<std::size_t>(batch); ++i) {
      if (!c.arrayRead[start + i] && !passedOver[i]) ++c.unreadableArrays;
    }
    first += batch;
  }
  c.layersLookedAt = first - 1;
}

// The shares of a table's rows that wanted names, of none of which the size
// is known: all a check's lookups need of a map whose conductivities could
// not all be judged.
TPropMap keysOnlyMap(const LayerProps& table, const std::vector<ShareKey>& wanted) {
  TPropMap map;
  for (std::size_t k = 0; k < table.rows.size(); ++k) {
    const AllocationRow r = table.rows[k];
    if (std::binary_search(wanted.begin(), wanted.end(), ShareKey{r.cell, r.layer}, keyBefore)) {
      map.entries.push_back({r.cell, r.layer, 0.0});
    }
  }
  const auto key = [](const ShareEntry& e) { return ShareKey{e.cell, e.layer}; };
  std::sort(map.entries.begin(), map.entries.end(),
            [&](const ShareEntry& a, const ShareEntry& b) { return keyBefore(key(a), key(b)); });
  map.entries.erase(std::unique(map.entries.begin(), map.entries.end(),
                                [](const ShareEntry& a, const ShareEntry& b) {
                                  return a.cell == b.cell && a.layer == b.layer;
                                }),
                    map.entries.end());
  return map;
}

// The cells of a table whose totals are zero, of its rows that read: the
// table without the rows of its failing lines, in file order, and its map
// built as a run builds it, for the totals alone.
std::vector<std::size_t> zeroTotalsOfRowsRead(const LayerProps& table, const std::vector<std::size_t>& failedRows,
                                              const std::string& path, const HkLayers& hkLayers) {
  LayerProps read;
  std::vector<std::size_t> rowOf;  // the table's row of each row read
  for (std::size_t k = 0, f = 0; k < table.rows.size(); ++k) {
    while (f < failedRows.size() && failedRows[f] < k) ++f;
    if (f < failedRows.size() && failedRows[f] == k) continue;
    read.rows.push_back(table.rows[k]);
    rowOf.push_back(k);
  }
  CellFindings found;
  const std::vector<ShareKey> none;
  getTPropMap(read, runsByCell(read), path, hkLayers, &none, &found);
  for (std::size_t& row : found.zeroTotalRows) row = rowOf[row];
  return found.zeroTotalRows;
}

// A check's pass over allocation table t once the arrays are read: where its
// rows lie, judged against the arrays read whole; where all of them could be
// judged and lie within, the conductivity of each row times its factor in
// the row's place, as a run weighs them, if none of its lines failed, or else
// the totals of every cell of the rows that read. The arrays are then no
// longer needed, and the wells are read without them, as a run reads them.
void weighReadingOn(Passes& p, std::size_t t) {
  CheckReading& c = *p.check;
  if (!p.allocationRead[t] || c.layersLookedAt < p.inputs.layers) return;
  const Table table = kAllocationTables[t];
  const std::string& path = p.inputs.path(table);
  const LineReport& lines = c.tables[static_cast<std::size_t>(table)];
  PositionCheck& positions = c.positions[t];
  positions.findings = &p.findings;
  positions.input = tableOrder(table);
  positions.failedRows = failedRowsOf(lines);
  positions.arrayWhole.resize(p.hkLayers.size());
  for (std::size_t li = 0; li < p.hkLayers.size(); ++li) {
    positions.arrayWhole[li] = c.arrayRead[li] && !anyErrors(p.findings, arrayOrder(static_cast<std::int64_t>(li) + 1));
  }
  naming("building the share map of " + path, [&] {
    const LayerProps& rows = p.allocation[t].table;
    checkPositions(rows, path, p.hkLayers, &positions, layersHint(p.inputs));
    if (positions.outside != 0 || positions.notJudged != 0) return;
    if (!positions.failedRows.empty()) {
      c.zeroTotalRows[t] = zeroTotalsOfRowsRead(rows, positions.failedRows, path, p.hkLayers);
      return;
    }
    p.weighed[t] = weighRows(std::move(p.allocation[t].table), p.allocation[t].runs, path, p.hkLayers,
                             layersHint(p.inputs));
    c.sharesKnown[t] = true;
  });
}

// A check's pass over allocation table t once the wells are read too: where
// none of its lines failed, the keys its wells look up, with their shares
// where the table was weighed. A table of failing lines has no map to look
// up.
void judgeSharesReadingOn(Passes& p, std::size_t t, const std::vector<ShareLookup>& lookups) {
  CheckReading& c = *p.check;
  if (!p.allocationRead[t] || c.layersLookedAt < p.inputs.layers || !c.positions[t].failedRows.empty()) return;
  const std::string& path = p.inputs.path(kAllocationTables[t]);
  naming("building the share map of " + path, [&] {
    const std::vector<ShareKey> wanted = keysOf(lookups);
    c.mapKnown[t] = true;
    if (c.sharesKnown[t]) {
      CellFindings found;
      p.maps[t] = sharesOf(p.weighed[t], p.allocation[t].runs, &wanted, &found);
      c.zeroTotalRows[t] = std::move(found.zeroTotalRows);
    } else {
      p.maps[t] = keysOnlyMap(p.allocation[t].table, wanted);
    }
  });
}

// The rows of allocation table t a check holds: weighed where its shares
// are known, as read otherwise.
const RowStore& rowsHeld(const Passes& p, std::size_t t) {
  return p.check->sharesKnown[t] ? p.weighed[t].store : p.allocation[t].table.rows.store;
}

// A check's warnings of allocation table t's rows once its map is built:
// rows that repeat a cell and layer, cells whose totals are zero; how many of
// them read is kept. Where the runs tell which layers the table lists, its
// rows are let go.
void doubtTableRowsReadingOn(Passes& p, std::size_t t, const Doubts& doubts) {
  if (!p.allocationRead[t]) return;
  CheckReading& c = *p.check;
  const Table table = kAllocationTables[t];
  const std::string& path = p.inputs.path(table);
  const std::vector<std::size_t> failedRows = failedRowsOf(c.tables[static_cast<std::size_t>(table)]);
  const RowStore& rows = rowsHeld(p, t);
  c.allocationRows[t] = rowsRead(rows.size(), failedRows);
  doubtRepeatedRows(doubts, rows, repeatedRowsOf(rows, p.allocation[t].runs, failedRows), table, path);
  doubtZeroTotals(doubts, rows, c.zeroTotalRows[t], table, path);
  if (runsGiveTheirLayers(p.allocation[t].runs)) {
    p.allocation[t].table = LayerProps();
    p.weighed[t] = WeighedRows();
  }
}

std::size_t threadsFor(const InputSurvey& survey) {
  limitThreads(SIZE_MAX);  // each run plans its own threads
  return plannedThreads(coreCount(), memoryLimits(), memoryNeeded(survey));
}

void runOnThisThread(const Inputs& inputs, const RunOptions& options) {
  const InputSurvey survey = surveyInputs(inputs);
  const std::size_t threads = threadsFor(survey);
  if (survey.tablePipeOrDevice) return runOneStepAtATime(inputs, options.strict);
  MultiplierFiles files;
  if (survey.pipeOrDevice) {
    // Pipes or devices among the arrays alone: the tables, which come after
    // them but are files, are read first as always, so that an array through
    // a pipe keeps only the values they name, as one on a file does. One job
    // at a time, so that no array is opened before every one before it was
    // read, nor read twice.
    runOneJobAtATime();
    files = multipliersOf(inputs, survey, options);
  } else {
    // The threads are decided before any starts; should memory still run out
    // with several, the run starts again on one, from nothing.
    files = onThreadsOrOne(threads, [&] { return multipliersOf(inputs, survey, options); });
  }
  timed("write", options.stageTimes, [&] {
    naming("writing " + bothOutputs(), [&] { writeMultiplierFiles(files); });
  });
}

}  // namespace

std::size_t rowsRead(std::size_t rows, const std::vector<std::size_t>& failedRows) {
  return rows - static_cast<std::size_t>(std::lower_bound(failedRows.begin(), failedRows.end(), rows) -
                                         failedRows.begin());
}

std::vector<std::size_t> failedRowsOf(const LineReport& report) {
  std::vector<std::size_t> rows;
  rows.reserve(report.failedLines.size());
  for (const std::size_t line : report.failedLines) rows.push_back(line - lineOfRow(0));
  // The pieces of a table tell their lines side by side, in any order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::size_t plannedThreadsFor(const Inputs& inputs) { return threadsFor(surveyInputs(inputs)); }

CheckReading readInputsReadingOn(const Inputs& inputs, Findings& findings) {
  CheckReading check;
  for (std::size_t t = 0; t < kTables; ++t) check.tables[t] = reportInto(findings, tableOrder(static_cast<Table>(t)));
  Passes p{inputs, findings, &check};
  bothSideBySide([&](std::size_t t) { readAllocationTable(p, t); });
  readArraysReadingOn(p);
  bothSideBySide([&](std::size_t t) { weighReadingOn(p, t); });
  check.arrayValues.reserve(p.hkLayers.size());
  for (const HkArray& array : p.hkLayers) check.arrayValues.push_back(array.valueCount);
  HkLayers().swap(p.hkLayers);
  bothSideBySide([&](std::size_t t) { readWellTable(p, t); });
  findWellKeys(p);
  const std::vector<ShareLookup>* lookups[2] = {&p.keys.irrigation, &p.keys.domestic};
  // Each table's map, then the warnings of its rows while they are held;
  // they are let go where the runs tell its layers, as a run lets them go.
  const Doubts doubts{&findings, false};
  bothSideBySide([&](std::size_t t) {
    judgeSharesReadingOn(p, t, *lookups[t]);
    doubtTableRowsReadingOn(p, t, doubts);
  });
  const RowStore* rows[2];
  for (std::size_t t = 0; t < 2; ++t) rows[t] = &rowsHeld(p, t);
  findKeysListedByTheOtherTable(p, rows);
  // The wells are looked up without the tables, as a run looks them up.
  for (std::size_t t = 0; t < 2; ++t) {
    p.allocation[t] = AllocationTable();
    p.weighed[t] = WeighedRows();
  }

  // The share of each well looked up, in the map of an allocation table none
  // of whose lines failed; the rows of the wells' failing lines are passed over.
  BuildCheck build{&findings, {tableOrder(Table::irrigationWells), tableOrder(Table::semiWells)}, {}, {}};
  for (std::size_t t = 0; t < 2; ++t) {
    build.failedRows[t] = failedRowsOf(check.tables[static_cast<std::size_t>(kWellTables[t])]);
    build.sharesKnown[t] = check.sharesKnown[t];
  }
  const ShareMapsOfWells maps = mapsOfWells(p, check.mapKnown[0] ? &p.maps[0] : nullptr,
                                            check.mapKnown[1] ? &p.maps[1] : nullptr);
  naming("building " + bothOutputs(), [&] { buildMultiplierFiles(p.wells, p.keys, maps, &build, &doubts); });

  for (std::size_t t = 0; t < 2; ++t) {
    check.tableRead[static_cast<std::size_t>(kAllocationTables[t])] = p.allocationRead[t];
    check.tableRead[static_cast<std::size_t>(kWellTables[t])] = p.wellsRead[t];
  }
  check.wells = std::move(p.wells);
  return check;
}

void runPumpingMultipliers(const Inputs& inputs, const RunOptions& options) {
  // The stack the run needs is its own, not what the main thread was given
  // (ulimit -s).
  runOnOwnStack([&] { runOnThisThread(inputs, options); });
}
