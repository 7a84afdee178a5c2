#include "check.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>

#include "allocation/multiplier-files.h"
#include "allocation/share-map-build.h"
#include "allocation/share-map.h"
#include "input/cell-props.h"
#include "input/csv-table.h"
#include "input/hk-array.h"
#include "input/layer-props.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/parallel.h"

// The check reads every input, one after another, with the readers the run
// uses, each told to report a failing line and read on; the run's own
// stages are left as they are. What needs earlier inputs is judged only as
// far as they could be read: the positions of the allocation rows once every
// array could be opened and decoded (each piece of a failing array line
// counting as a value), the share keys of the wells against an allocation
// table none of whose rows failed, the sizes and the totals of the
// conductivities only of arrays none of whose lines failed.

namespace {

// After this many arrays that could not be read at all the check looks at no
// further layer: a mistyped NLAYERS would otherwise probe files for ever.
constexpr std::size_t kUnreadableArraysLookedAt = 10;

// The findings of one input file, in the order found.
struct FileFindings {
  std::string path;
  std::vector<std::string> lines;
  std::size_t errors = 0;
  std::size_t warnings = 0;
};

void addError(FileFindings& file, std::string message) {
  if (file.errors++ < kListedPerFile) file.lines.push_back(std::move(message));
}

// line 0 is a warning about the whole file.
void addWarning(FileFindings& file, std::size_t line, const std::string& message) {
  if (file.warnings++ >= kListedPerFile) return;
  file.lines.push_back(file.path + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": warning: " + message);
}

// A warning about the heading line, heard of once the file is read: it goes
// before what the later lines gave.
void addHeadingWarning(FileFindings& file, const std::string& message) {
  if (file.warnings++ >= kListedPerFile) return;
  file.lines.insert(file.lines.begin(), file.path + ":1: warning: " + message);
}

std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Runs read, which reads the file; a failure of the file as a whole is one
// error of it. False when the file could not be read.
template <class Read>
bool readInput(FileFindings& file, Read read) {
  try {
    read();
    return true;
  } catch (const OutOfMemory&) {
    throw;
  } catch (const Error& failure) {
    addError(file, failure.what());
    return false;
  }
}

// A pipe or a device is read by a run alone: reading it here would block
// until something writes to it, and take the data a run is meant to have.
void warnNotChecked(FileFindings& file) {
  addWarning(file, 0, "not checked: a pipe or a device, which only a run reads (reading it here would take its data from the run)");
}

std::string line(const std::string& path, std::size_t number) { return path + ":" + std::to_string(number); }

// Rows that repeat a cell and layer: each later one names the row before it.
void warnRepeatedRows(FileFindings& file, const LayerProps& table, const std::vector<std::size_t>& lines) {
  std::vector<std::size_t> order(table.rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const AllocationRow& x = table.rows[a];
    const AllocationRow& y = table.rows[b];
    if (x.cell != y.cell) return x.cell < y.cell;
    if (x.layer != y.layer) return x.layer < y.layer;
    return a < b;
  });
  std::vector<std::pair<std::size_t, std::size_t>> repeats;  // (row, the row before it of its cell and layer)
  for (std::size_t i = 1; i < order.size(); ++i) {
    const AllocationRow& r = table.rows[order[i]];
    const AllocationRow& before = table.rows[order[i - 1]];
    if (r.cell == before.cell && r.layer == before.layer) repeats.emplace_back(order[i], order[i - 1]);
  }
  std::sort(repeats.begin(), repeats.end());
  for (const auto& [row, before] : repeats) {
    const AllocationRow& r = table.rows[row];
    addWarning(file, lines[row],
               "cell " + std::to_string(r.cell) + " layer " + std::to_string(r.layer) + " repeats line " +
                   std::to_string(lines[before]) + "; the last of these rows decides the share");
  }
}

// The value an array kept at position, which it was asked to keep.
double keptValue(const HkArray& array, std::uint64_t position) {
  const auto at = std::lower_bound(array.positions.begin(), array.positions.end(), position);
  if (at == array.positions.end() || *at != position) return std::numeric_limits<double>::quiet_NaN();
  return array.values[static_cast<std::size_t>(at - array.positions.begin())];
}

// The positions of every layer's array that the rows of the tables name,
// ascending, each once: all the check needs of the arrays' values.
std::vector<std::vector<std::uint64_t>> positionsNamed(const LayerPropsCheck tables[2], std::int64_t layers) {
  std::vector<std::vector<std::uint64_t>> named;
  for (std::size_t t = 0; t < 2; ++t) {
    for (const AllocationRow& r : tables[t].table.rows) {
      if (r.layer < 1 || r.layer > layers || r.cell < 1) continue;
      const auto li = static_cast<std::size_t>(r.layer - 1);
      if (li >= named.size()) named.resize(li + 1);
      named[li].push_back(static_cast<std::uint64_t>(r.cell - 1));
    }
  }
  for (std::vector<std::uint64_t>& positions : named) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  }
  return named;
}

// Cells whose rows' conductivities times factors add up to zero, each named
// at its first row; the total is added up in file order, as the share map
// does.
void warnZeroTotals(FileFindings& file, const LayerProps& table, const std::vector<std::size_t>& lines,
                    const HkLayers& arrays) {
  std::vector<std::size_t> order(table.rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return table.rows[a].cell < table.rows[b].cell; });
  std::vector<std::size_t> firstRows;
  for (std::size_t begin = 0; begin < order.size();) {
    std::size_t end = begin;
    double total = 0.0;
    while (end < order.size() && table.rows[order[end]].cell == table.rows[order[begin]].cell) {
      const AllocationRow& r = table.rows[order[end]];
      total += keptValue(arrays[static_cast<std::size_t>(r.layer - 1)], static_cast<std::uint64_t>(r.cell - 1)) *
               r.factor;
      ++end;
    }
    if (total == 0.0) firstRows.push_back(order[begin]);
    begin = end;
  }
  std::sort(firstRows.begin(), firstRows.end());
  for (const std::size_t row : firstRows) {
    addWarning(file, lines[row],
               "cell " + std::to_string(table.rows[row].cell) +
                   ": the conductivities of its rows times their allocation factors add up to zero, so its "
                   "multipliers come out NaN or infinite, which PEST++ does not read");
  }
}

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A well of one of the well tables: its table and row.
struct WellAt {
  std::size_t table;
  std::size_t row;
};

const std::string& nameOf(const CellPropsCheck* const tables[2], const WellAt& at) {
  return tables[at.table]->table.names[at.row];
}

// Names that differ from an earlier one only in upper and lower case, each
// named at its own line with the earlier one as evidence.
void warnNamesDifferingInCase(FileFindings* files[2], const CellPropsCheck* tables[2]) {
  struct Named {
    std::string lower;
    WellAt at;
  };
  std::vector<Named> names;
  for (std::size_t t = 0; t < 2; ++t) {
    if (tables[t] == nullptr) continue;
    for (std::size_t row = 0; row < tables[t]->table.names.size(); ++row) {
      names.push_back({asciiLower(tables[t]->table.names[row]), {t, row}});
    }
  }
  std::sort(names.begin(), names.end(), [](const Named& a, const Named& b) {
    if (a.lower != b.lower) return a.lower < b.lower;
    return a.at.table != b.at.table ? a.at.table < b.at.table : a.at.row < b.at.row;
  });
  std::vector<std::pair<WellAt, WellAt>> found;  // (well, the first well of its group)
  for (std::size_t begin = 0; begin < names.size();) {
    std::size_t end = begin + 1;
    while (end < names.size() && names[end].lower == names[begin].lower) ++end;
    const WellAt first = names[begin].at;
    for (std::size_t i = begin + 1; i < end; ++i) {
      const WellAt at = names[i].at;
      if (nameOf(tables, at) != nameOf(tables, first)) found.emplace_back(at, first);
    }
    begin = end;
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first.table != b.first.table ? a.first.table < b.first.table : a.first.row < b.first.row;
  });
  for (const auto& [at, first] : found) {
    addWarning(*files[at.table], tables[at.table]->lines[at.row],
               "well " + quoted(nameOf(tables, at)) + " differs from well " + quoted(nameOf(tables, first)) + " (" +
                   line(files[first.table]->path, tables[first.table]->lines[first.row]) +
                   ") only in upper and lower case; PEST++ takes them for one parameter");
  }
}

std::vector<ShareKey> keysOfRows(const LayerProps& table) {
  std::vector<ShareKey> keys;
  keys.reserve(table.rows.size());
  for (const AllocationRow& r : table.rows) keys.push_back({r.cell, r.layer});
  std::sort(keys.begin(), keys.end(), keyBefore);
  return keys;
}

bool hasKey(const std::vector<ShareKey>& keys, const ShareKey& key) {
  return std::binary_search(keys.begin(), keys.end(), key, keyBefore);
}

CheckReport checkOnThisThread(const std::string& model, std::int64_t layers) {
  std::vector<FileFindings> files;
  std::size_t filesRead = 0, values = 0, allocationRows = 0, wells = 0;
  std::string stoppedLooking;

  // One table read as the check reads it, its findings in file; false when
  // the file itself could not be read. A heading that reads as a data row is
  // warned of.
  const auto readTable = [&](FileFindings& file, const char* set, auto& read, const auto& checkTable) {
    file.path = tableFileName(set, model);
    if (isPipeOrDevice(file.path)) {
      warnNotChecked(file);
      return false;
    }
    if (!readInput(file, [&] { read = checkTable(set, model, [&](const std::string& m) { addError(file, m); }); })) {
      return false;
    }
    ++filesRead;
    if (read.headingReadsAsRow) {
      addHeadingWarning(file, "the first line reads as a data row (" + quoted(read.heading) + "); it is dropped as the heading");
    }
    return true;
  };

  // The allocation tables first, though they are listed after the arrays:
  // they say which values of the arrays are needed, and only those are kept.
  const char* allocationSets[] = {"rep_well_irr", "rep_well_dom"};
  LayerPropsCheck allocation[2];
  FileFindings allocationFiles[2];
  bool allocationRead[2] = {false, false};
  for (std::size_t t = 0; t < 2; ++t) {
    allocationRead[t] = readTable(allocationFiles[t], allocationSets[t], allocation[t], checkLayerProps);
  }
  std::vector<std::vector<std::uint64_t>> named = positionsNamed(allocation, layers);

  // The arrays, each value judged, those the tables name kept.
  HkLayers arrays;
  std::vector<bool> arrayRead;
  std::size_t unreadable = 0, notChecked = 0;
  for (std::int64_t layer = 1; layer <= layers; ++layer) {
    if (unreadable == kUnreadableArraysLookedAt) {
      stoppedLooking = "pumping-multipliers: check: layers " + std::to_string(layer) + " to " + std::to_string(layers) +
                       " not looked at after " + std::to_string(unreadable) + " arrays that could not be read";
      break;
    }
    FileFindings& file = files.emplace_back();
    file.path = hkFileName(model, layer);
    if (isPipeOrDevice(file.path)) {
      warnNotChecked(file);
      ++notChecked;
      arrayRead.push_back(false);
      arrays.emplace_back();
      continue;
    }
    const auto li = static_cast<std::size_t>(layer - 1);
    HkArrayCheck array;
    const bool read = readInput(file, [&] {
      array = checkHK(model, layer, li < named.size() ? std::move(named[li]) : std::vector<std::uint64_t>(),
                      [&](const std::string& m) { addError(file, m); });
    });
    arrayRead.push_back(read);
    if (!read) ++unreadable;
    if (read) {
      ++filesRead;
      values += array.array.valueCount;
    }
    if (array.headingReadsAsValues) {
      addHeadingWarning(file,
                 "the heading line reads entirely as numbers (" + quoted(array.heading) +
                     "); the first line is always dropped as a heading, so if it is data every cell is shifted");
    }
    arrays.push_back(std::move(array.array));
  }
  // Where the cells lie is judged once every array could be read, each piece
  // of a failing line counting as a value; the sizes are compared, and the
  // values added up, only of arrays none of whose lines failed.
  const bool arraysRead = unreadable == 0 && notChecked == 0 && stoppedLooking.empty();
  std::vector<bool> arrayWhole(arrays.size());
  bool arraysWhole = arraysRead;
  for (std::size_t li = 0; li < arrays.size(); ++li) {
    arrayWhole[li] = arrayRead[li] && files[li].errors == 0;
    arraysWhole = arraysWhole && arrayWhole[li];
  }
  for (std::size_t li = 1; li < arrays.size(); ++li) {
    if (!arrayWhole[0] || !arrayWhole[li] || arrays[li].valueCount == arrays[0].valueCount) continue;
    addWarning(files[li], 0,
               counted(arrays[li].valueCount, "value", "values") + ", but " + files[0].path + " has " +
                   std::to_string(arrays[0].valueCount) + "; the arrays of the layers differ in size");
  }

  // Where the allocation tables' rows lie in the arrays. A table with a line
  // that failed holds no complete map to look the wells up in.
  bool mapComplete[2] = {false, false};
  for (std::size_t t = 0; t < 2; ++t) {
    FileFindings& file = files.emplace_back(std::move(allocationFiles[t]));
    const LayerPropsCheck& read = allocation[t];
    if (!allocationRead[t]) continue;
    allocationRows += read.table.rows.size();
    mapComplete[t] = file.errors == 0;
    warnRepeatedRows(file, read.table, read.lines);
    if (!arraysRead) continue;
    bool inArrays = true;
    for (std::size_t k = 0; k < read.table.rows.size(); ++k) {
      const AllocationRow& r = read.table.rows[k];
      if (liesInArrays(r, arrays)) continue;
      inArrays = false;
      addError(file, positionFailure(r, read.lines[k], file.path, arrays));
    }
    if (inArrays && arraysWhole) warnZeroTotals(file, read.table, read.lines, arrays);
  }

  // What the wells need of the allocation tables is their keys: the rest of
  // them, and the arrays, go back before the wells are read, so that the
  // check holds no more at once than a run does.
  HkLayers().swap(arrays);
  const std::vector<ShareKey> keys[2] = {keysOfRows(allocation[0].table), keysOfRows(allocation[1].table)};
  for (LayerPropsCheck& table : allocation) table = LayerPropsCheck();

  // The well tables, and the share key of every well.
  const char* wellSets[] = {"irr", "semi"};
  CellPropsCheck wellTables[2];
  const CellPropsCheck* readTables[2] = {nullptr, nullptr};
  std::size_t wellFiles[2] = {0, 0};
  for (std::size_t t = 0; t < 2; ++t) {
    wellFiles[t] = files.size();
    FileFindings& file = files.emplace_back();
    CellPropsCheck& read = wellTables[t];
    if (!readTable(file, wellSets[t], read, checkCellProps)) continue;
    readTables[t] = &read;
    wells += read.table.names.size();
  }
  FileFindings* wellFindings[2] = {&files[wellFiles[0]], &files[wellFiles[1]]};
  for (std::size_t t = 0; t < 2; ++t) {
    if (readTables[t] == nullptr) continue;
    const CellProps& table = readTables[t]->table;
    for (std::size_t row = 0; row < table.names.size(); ++row) {
      const std::string& name = table.names[row];
      const std::size_t number = readTables[t]->lines[row];
      std::string_view key;
      if (!cutShareKey(name, key)) {
        addError(*wellFindings[t], noShareKeyFailure(wellFindings[t]->path, number, name));
        continue;
      }
      const bool isIrrigation = table.uses[row] == "irrigation";
      const std::size_t map = isIrrigation ? 0 : 1;
      if (!mapComplete[map]) continue;
      ShareKey parsed{0, 0};
      if (!parseShareKey(key, parsed.cell, parsed.layer) || !hasKey(keys[map], parsed)) {
        addError(*wellFindings[t], missingShareFailure(wellFindings[t]->path, number, name, isIrrigation, model));
      }
    }
  }
  warnNamesDifferingInCase(wellFindings, readTables);

  CheckReport report;
  for (const FileFindings& file : files) {
    report.lines.insert(report.lines.end(), file.lines.begin(), file.lines.end());
    if (file.errors > kListedPerFile) {
      report.lines.push_back(file.path + ": " + counted(file.errors - kListedPerFile, "more error", "more errors"));
    }
    if (file.warnings > kListedPerFile) {
      report.lines.push_back(file.path + ": warning: " +
                             counted(file.warnings - kListedPerFile, "more warning", "more warnings"));
    }
    report.errors += file.errors;
    report.warnings += file.warnings;
  }
  if (!stoppedLooking.empty()) report.lines.push_back(stoppedLooking);
  std::string summary = "pumping-multipliers: check: " + counted(filesRead, "file", "files") + ", " +
                        counted(values, "value", "values") + ", " +
                        counted(allocationRows, "allocation row", "allocation rows") + ", " +
                        counted(wells, "well", "wells") + ": ";
  if (report.errors == 0 && report.warnings == 0) {
    summary += "no problems";
  } else {
    summary += counted(report.errors, "error", "errors") + ", " + counted(report.warnings, "warning", "warnings");
  }
  report.lines.push_back(std::move(summary));
  return report;
}

}  // namespace

CheckReport checkInputs(const std::string& model, std::int64_t layers) {
  // On a stack of its own, as a run is, whatever the main thread was given.
  CheckReport report;
  runOnOwnStack([&] { report = checkOnThisThread(model, layers); });
  return report;
}
