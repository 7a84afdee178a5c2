#include "run.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <new>

#include "allocation/multiplier-files.h"
#include "allocation/row-order.h"
#include "allocation/share-map-build.h"
#include "input/cell-props.h"
#include "input/csv-table.h"
#include "input/hk-array.h"
#include "input/layer-props.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/integer.h"
#include "platform/parallel.h"

// The run, stage by stage. The allocation tables come first, since they say
// which conductivities the shares need: each array is then read and every
// value of it judged, but only the needed ones converted and kept, so memory
// follows the tables rather than the grid. The wells come before the shares,
// which are kept only for the keys the wells look up. The failure reported is
// still the one of a run one step at a time (the arrays in layer order, then
// the irrigation table and its positions, then the domestic one, then the
// wells): a table's failure waits for its turn. A run whose inputs include a
// pipe or a device goes one step at a time instead.

std::int64_t layerCountArgument(const std::string& text) {
  const IntegerResult result = toInteger(text);
  if (result.status != IntegerStatus::ok) {
    throw Error(std::string("argument 2 (NLAYERS): ") + integerMessage(result.status) + ": " + quoted(text));
  }
  return result.value;
}

namespace {

constexpr const char* kIrrigationSet = "rep_well_irr";
constexpr const char* kDomesticSet = "rep_well_dom";

// What the run may find before it opens anything.
struct InputSurvey {
  bool pipeOrDevice = false;       // some input may block or never end
  std::int64_t arraysPresent = 0;  // arrays 1 .. this exist; a run fails at the next
  std::uint64_t arrayBytes = 0;    // the sizes of those arrays, added up
  std::uint64_t tableBytes = 0;    // the sizes of the four tables, added up
};

// The inputs in the order a run one step at a time reads them: the arrays up
// to the first that is missing, where such a run fails, and a batch beyond it
// (as many as readHKLayers may have started by then), then the tables.
InputSurvey surveyInputs(const std::string& model, std::int64_t layers) {
  constexpr std::int64_t kBeyondMissing = 1024;
  InputSurvey survey;
  bool missing = false;
  std::int64_t lastToLookAt = layers;
  for (std::int64_t layer = 1; layer <= lastToLookAt; ++layer) {
    const std::string path = hkFileName(model, layer);
    if (isPipeOrDevice(path)) survey.pipeOrDevice = true;
    if (missing) continue;
    if (fileExists(path)) {
      survey.arraysPresent = layer;
      survey.arrayBytes += fileSizeHint(path);
    } else {
      missing = true;
      lastToLookAt = std::min(layers, layer + kBeyondMissing);
    }
  }
  for (const char* set : {kIrrigationSet, kDomesticSet, "irr", "semi"}) {
    const std::string path = tableFileName(set, model);
    if (isPipeOrDevice(path)) survey.pipeOrDevice = true;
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

// Runs one stage and tells its time.
template <class Stage>
auto timed(const char* name, const StageTimes& stageTimes, Stage&& stage) {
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
  return stage();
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

// An allocation table and the order of its rows by cell.
struct AllocationTable {
  LayerProps table;
  std::vector<CellRun> runs;
};

AllocationTable readAllocationTable(const char* set, const std::string& model) {
  const std::string path = tableFileName(set, model);
  return naming("reading " + path, [&] {
    AllocationTable read{readLayerProps(set, model), {}};
    read.runs = runsByCell(read.table);
    return read;
  });
}

// Both allocation tables, read side by side; a table's failure is kept for
// its turn.
struct AllocationTables {
  AllocationTable irrigation, domestic;
  std::exception_ptr irrigationFailure, domesticFailure;
};

AllocationTables readAllocationTables(const std::string& model) {
  AllocationTables tables;
  const struct {
    const char* set;
    AllocationTable* into;
  } jobs[] = {{kIrrigationSet, &tables.irrigation}, {kDomesticSet, &tables.domestic}};
  const auto failures = runEachConcurrently(2, [&](std::size_t j) { *jobs[j].into = readAllocationTable(jobs[j].set, model); });
  tables.irrigationFailure = failures[0];
  tables.domesticFailure = failures[1];
  return tables;
}

// Every array, every value judged; kept are those the tables that were read
// need (of a table that failed, none: its failure ends the run before any
// share is built).
HkLayers readConductivities(const std::string& model, std::int64_t layers, const AllocationTables& tables,
                            const InputSurvey& survey) {
  const std::int64_t present = std::min(layers, survey.arraysPresent);
  std::vector<std::vector<std::uint64_t>> needed;
  if (!tables.irrigationFailure) {
    naming("reading " + tableFileName(kIrrigationSet, model), [&] {
      addConductivitiesNeeded(needed, tables.irrigation.table, tables.irrigation.runs, present);
    });
  }
  if (!tables.domesticFailure) {
    naming("reading " + tableFileName(kDomesticSet, model), [&] {
      addConductivitiesNeeded(needed, tables.domestic.table, tables.domestic.runs, present);
    });
  }
  return naming("reading " + hkFileName(model, 1), [&] { return readHKLayers(model, layers, std::move(needed)); });
}

// Both well tables and the share keys of their wells; a failure is kept for
// its turn after the share maps.
struct WellsRead {
  WellTables wells;
  WellKeys keys;
  std::exception_ptr failure;
};

WellsRead readWells(const std::string& model) {
  WellsRead read;
  try {
    read.wells = readWellTables(model);
  } catch (const OutOfMemory&) {
    throw;
  } catch (const Error&) {
    read.failure = std::current_exception();
    return read;
  }
  read.keys = naming("reading " + tableFileName("irr", model), [&] { return wellKeys(read.wells); });
  return read;
}

struct ShareMaps {
  TPropMap irrigation, domestic;
};

TPropMap shareMapOf(const AllocationTable& read, const char* set, const std::string& model, const HkLayers& hkLayers,
                    const std::vector<ShareKey>* wanted) {
  const std::string path = tableFileName(set, model);
  return naming("building the share map of " + path,
                [&] { return getTPropMap(read.table, read.runs, path, hkLayers, wanted); });
}

// Both maps side by side, each keeping only the shares its wells look up;
// the failures in the order of a run one step at a time: the irrigation
// table's, then its positions, then the domestic table's and its positions,
// then the wells'. The tables and the conductivities are used up here: their
// memory goes back as soon as the maps are built.
ShareMaps buildShareMaps(const std::string& model, AllocationTables tables, HkLayers hkLayers,
                         const WellsRead& wells) {
  ShareMaps maps;
  const struct {
    const char* set;
    const AllocationTable* table;
    std::exception_ptr tableFailure;
    const std::vector<ShareLookup>* lookups;
    TPropMap* into;
  } jobs[] = {{kIrrigationSet, &tables.irrigation, tables.irrigationFailure, &wells.keys.irrigation, &maps.irrigation},
              {kDomesticSet, &tables.domestic, tables.domesticFailure, &wells.keys.domestic, &maps.domestic}};
  const auto failures = runEachConcurrently(2, [&](std::size_t j) {
    if (jobs[j].tableFailure) std::rethrow_exception(jobs[j].tableFailure);
    const std::vector<ShareKey> wanted =
        naming("building the share map of " + tableFileName(jobs[j].set, model), [&] { return keysOf(*jobs[j].lookups); });
    *jobs[j].into = shareMapOf(*jobs[j].table, jobs[j].set, model, hkLayers, &wanted);
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  if (wells.failure) std::rethrow_exception(wells.failure);
  return maps;
}

// Both output names, for a failure of the stages that make both.
std::string bothOutputs() { return std::string(kIrrigationFile) + " and " + kSemiFile; }

// Every stage up to the lines of both files, on the threads planned.
MultiplierFiles multipliersOf(const std::string& model, std::int64_t layers, const InputSurvey& survey,
                              const StageTimes& stageTimes) {
  AllocationTables tables = timed("tables", stageTimes, [&] { return readAllocationTables(model); });
  HkLayers hkLayers = timed("hk", stageTimes, [&] { return readConductivities(model, layers, tables, survey); });
  const WellsRead wells = timed("wells", stageTimes, [&] { return readWells(model); });
  const ShareMaps maps = timed("share-map", stageTimes, [&] {
    return buildShareMaps(model, std::move(tables), std::move(hkLayers), wells);
  });
  return timed("build", stageTimes, [&] {
    return naming("building " + bothOutputs(),
                  [&] { return buildMultiplierFiles(wells.wells, wells.keys, model, maps.irrigation, maps.domestic); });
  });
}

// The run exactly as its steps follow one another, each complete before the
// next starts: no input is opened before everything read earlier succeeded.
// The arrays are kept whole until the tables say what they need.
void runOneStepAtATime(const std::string& model, std::int64_t layers) {
  runOneJobAtATime();
  std::vector<std::vector<double>> arrays;
  for (std::int64_t layer = 1; layer <= layers; ++layer) {
    naming("reading " + hkFileName(model, layer), [&] { arrays.push_back(readWholeHK(model, layer)); });
  }
  const auto shareMapFromArrays = [&](const char* set) {
    const AllocationTable read = readAllocationTable(set, model);
    const HkLayers hkLayers = naming("reading " + tableFileName(set, model), [&] {
      std::vector<std::vector<std::uint64_t>> needed;
      addConductivitiesNeeded(needed, read.table, read.runs, layers);
      HkLayers kept;
      for (std::size_t li = 0; li < arrays.size(); ++li) {
        kept.push_back(keepPositions(arrays[li], li < needed.size() ? needed[li] : std::vector<std::uint64_t>()));
      }
      return kept;
    });
    return shareMapOf(read, set, model, hkLayers, nullptr);
  };
  const TPropMap irrigation = shareMapFromArrays(kIrrigationSet);
  const TPropMap domestic = shareMapFromArrays(kDomesticSet);
  const WellTables wells = readWellTables(model);
  const MultiplierFiles files = naming("building " + bothOutputs(), [&] {
    return buildMultiplierFiles(wells, wellKeys(wells), model, irrigation, domestic);
  });
  naming("writing " + bothOutputs(), [&] { writeMultiplierFiles(files); });
}

}  // namespace

namespace {

void runOnThisThread(const std::vector<std::string>& args, const StageTimes& stageTimes) {
  if (args.empty()) throw Error("missing argument 1 (MODEL)");
  const std::string& model = args[0];
  if (args.size() < 2) throw Error("missing argument 2 (NLAYERS)");
  const std::int64_t layers = layerCountArgument(args[1]);
  limitThreads(SIZE_MAX);  // each run plans its own threads
  const InputSurvey survey = surveyInputs(model, layers);
  if (survey.pipeOrDevice) return runOneStepAtATime(model, layers);

  // The threads are decided before any starts; should memory still run out
  // with several, the run starts again on one, from nothing.
  const MultiplierFiles files =
      onThreadsOrOne(plannedThreads(coreCount(), memoryLimits(), memoryNeeded(survey)),
                     [&] { return multipliersOf(model, layers, survey, stageTimes); });
  timed("write", stageTimes, [&] { naming("writing " + bothOutputs(), [&] { writeMultiplierFiles(files); }); });
}

}  // namespace

void runPumpingMultipliers(const std::vector<std::string>& args, const StageTimes& stageTimes) {
  // The stack the run needs is its own, not what the main thread was given
  // (ulimit -s).
  runOnOwnStack([&] { runOnThisThread(args, stageTimes); });
}
