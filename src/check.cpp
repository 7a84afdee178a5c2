#include "check.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/findings.h"
#include "platform/parallel.h"
#include "platform/text.h"
#include "run.h"

// The check is the run's own passes, reading on past every failure (so each
// error is the message a run fails with), then warnings of its own about
// inputs a run takes but that are likely wrong, then the report.

namespace {

std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void warn(Findings& findings, std::size_t input, Pass pass, std::size_t line, const std::string& path,
          const std::string& message) {
  recordFinding(findings, {input, pass, line}, (line > 0 ? lineWhere(path, line) : path + ": ") + "warning: " + message,
                true);
}

void warnHeadings(const CheckReading& read, const Inputs& inputs, Findings& findings) {
  for (std::size_t li = 0; li < read.arrays.size(); ++li) {
    const LineReport& report = read.arrays[li];
    if (!read.arrayRead[li] || !report.headingReadsAsData) continue;
    warn(findings, report.input, Pass::reading, 1, inputs.arrayPath(static_cast<std::int64_t>(li) + 1),
         "the heading line reads entirely as numbers (" + quoted(report.heading) +
             "); line 1 is taken as the heading: its " + counted(report.headingValues, "value is", "values are") +
             " not read, so if it is data every cell is shifted");
  }
  for (std::size_t t = 0; t < kTables; ++t) {
    const LineReport& report = read.tables[t];
    if (!read.tableRead[t] || !report.headingReadsAsData) continue;
    warn(findings, report.input, Pass::reading, 1, inputs.tables[t],
         "the first line reads as a data row (" + quoted(report.heading) + "); it is dropped as the heading");
  }
}

// Arrays read whole whose sizes differ from the first layer's.
void warnArraySizes(const CheckReading& read, const Inputs& inputs, Findings& findings) {
  const auto whole = [&](std::size_t li) {
    return read.arrayRead[li] && !anyErrors(findings, arrayOrder(static_cast<std::int64_t>(li) + 1));
  };
  if (read.arrayValues.empty() || !whole(0)) return;
  const std::uint64_t first = read.arrayValues[0];
  for (std::size_t li = 1; li < read.arrayValues.size(); ++li) {
    const std::uint64_t values = read.arrayValues[li];
    if (!whole(li) || values == first) continue;
    warn(findings, arrayOrder(static_cast<std::int64_t>(li) + 1), Pass::layout, 0,
         inputs.arrayPath(static_cast<std::int64_t>(li) + 1),
         counted(values, "value", "values") + ", but " + inputs.arrayPath(1) + " has " + std::to_string(first) +
             "; the arrays of the layers differ in size");
  }
}

bool failed(const std::vector<std::size_t>& failedRows, std::size_t row) {
  return std::binary_search(failedRows.begin(), failedRows.end(), row);
}

// The rows of a table of `rows` rows that read.
std::size_t rowsRead(std::size_t rows, const std::vector<std::size_t>& failedRows) {
  return rows - static_cast<std::size_t>(std::lower_bound(failedRows.begin(), failedRows.end(), rows) -
                                         failedRows.begin());
}

// Rows that repeat a cell and layer: each later one names the row before it.
// The runs of a cell hold its rows in file order.
void warnRepeatedRows(const AllocationTable& read, const LineReport& report, const std::string& path,
                      Findings& findings) {
  const std::vector<std::size_t> failedRows = failedRowsOf(report);
  std::vector<std::pair<std::size_t, std::size_t>> repeats;  // (row, the row before it of its cell and layer)
  std::vector<std::pair<std::int64_t, std::size_t>> rows;    // (layer, row) of one cell
  for (std::size_t g = 0; g < read.runs.size();) {
    std::size_t end = g;
    rows.clear();
    for (; end < read.runs.size() && read.runs[end].cell == read.runs[g].cell; ++end) {
      for (std::size_t k = read.runs[end].begin; k < read.runs[end].end; ++k) {
        rows.emplace_back(read.table.rows[k].layer, k);
      }
    }
    g = end;
    if (rows.size() < 2) continue;
    std::erase_if(rows, [&](const auto& r) { return failed(failedRows, r.second); });
    std::sort(rows.begin(), rows.end());
    for (std::size_t i = 1; i < rows.size(); ++i) {
      if (rows[i].first == rows[i - 1].first) repeats.emplace_back(rows[i].second, rows[i - 1].second);
    }
  }
  std::sort(repeats.begin(), repeats.end());
  for (const auto& [row, before] : repeats) {
    const AllocationRow& r = read.table.rows[row];
    warn(findings, report.input, Pass::layout, lineOfRow(row), path,
         "cell " + std::to_string(r.cell) + " layer " + std::to_string(r.layer) + " repeats line " +
             std::to_string(lineOfRow(before)) + "; the last of these rows decides the share");
  }
}

void warnZeroTotals(const CheckReading& read, std::size_t t, const std::string& path, std::size_t input,
                    Findings& findings) {
  for (const std::size_t row : read.zeroTotalRows[t]) {
    warn(findings, input, Pass::totals, lineOfRow(row), path,
         "cell " + std::to_string(read.allocation[t].table.rows[row].cell) +
             ": the conductivities of its rows times their allocation factors add up to zero, so its "
             "multipliers come out NaN or infinite, which PEST++ does not read");
  }
}

// Names that differ from an earlier one only in upper and lower case, each
// named at its own line with the earlier one as evidence.
void warnNamesDifferingInCase(const CheckReading& read, const Inputs& inputs, Findings& findings) {
  const Table tables[2] = {Table::irrigationWells, Table::semiWells};
  const CellProps* wells[2] = {&read.wells.irrigation, &read.wells.semi};
  struct Named {
    std::string lower;
    std::size_t table, row;
  };
  std::vector<Named> names;
  for (std::size_t t = 0; t < 2; ++t) {
    const LineReport& report = read.tables[static_cast<std::size_t>(tables[t])];
    if (!read.tableRead[static_cast<std::size_t>(tables[t])]) continue;
    const std::vector<std::size_t> failedRows = failedRowsOf(report);
    for (std::size_t row = 0; row < wells[t]->names.size(); ++row) {
      if (failed(failedRows, row)) continue;
      names.push_back({asciiLower(wells[t]->names[row]), t, row});
    }
  }
  std::sort(names.begin(), names.end(), [](const Named& a, const Named& b) {
    if (a.lower != b.lower) return a.lower < b.lower;
    return a.table != b.table ? a.table < b.table : a.row < b.row;
  });
  const auto nameOf = [&](const Named& n) -> const std::string& { return wells[n.table]->names[n.row]; };
  for (std::size_t begin = 0; begin < names.size();) {
    std::size_t end = begin + 1;
    while (end < names.size() && names[end].lower == names[begin].lower) ++end;
    const Named& first = names[begin];
    for (std::size_t i = begin + 1; i < end; ++i) {
      if (nameOf(names[i]) == nameOf(first)) continue;
      warn(findings, tableOrder(tables[names[i].table]), Pass::names, lineOfRow(names[i].row),
           inputs.path(tables[names[i].table]),
           "well " + quoted(nameOf(names[i])) + " differs from well " + quoted(nameOf(first)) + " (" +
               inputs.path(tables[first.table]) + ":" + std::to_string(lineOfRow(first.row)) +
               ") only in upper and lower case; PEST++ takes them for one parameter");
    }
    begin = end;
  }
}

// Of each well read: a use that differs from "irrigation" only in case or
// white space (the well takes the domestic map, most likely by mistake), and
// a name with spaces at its start or end (a reader of a parameter value file
// trims them, so its name there is not the one in the tables).
void warnWellTexts(const CheckReading& read, const Inputs& inputs, Findings& findings) {
  const Table tables[2] = {Table::irrigationWells, Table::semiWells};
  const CellProps* wells[2] = {&read.wells.irrigation, &read.wells.semi};
  for (std::size_t t = 0; t < 2; ++t) {
    const auto table = static_cast<std::size_t>(tables[t]);
    if (!read.tableRead[table]) continue;
    const std::vector<std::size_t> failedRows = failedRowsOf(read.tables[table]);
    const std::string& path = inputs.tables[table];
    for (std::size_t row = 0; row < wells[t]->names.size(); ++row) {
      if (failed(failedRows, row)) continue;
      const std::string& name = wells[t]->names[row];
      const std::string& use = wells[t]->uses[row];
      if (nearlyIrrigation(use)) {
        warn(findings, tableOrder(tables[t]), Pass::names, lineOfRow(row), path,
             "well " + quoted(name) + ": use " + quoted(use) +
                 " differs from \"irrigation\" only in case or white space; only \"irrigation\" exactly takes the "
                 "irrigation share map, so this well takes the domestic one");
      }
      const std::string_view trimmed = trim(name);
      if (!trimmed.empty() && trimmed.size() != name.size()) {
        warn(findings, tableOrder(tables[t]), Pass::names, lineOfRow(row), path,
             "well " + quoted(name) + ": white space at the start or the end of the name, which a reader of a "
                 "parameter value file drops: there the parameter is " + quoted(trimmed) + ", in the tables it is not");
      }
    }
  }
}

// The rows of an allocation table whose positions could not be judged: their
// layer's array could not be read whole.
std::string notJudgedLine(const PositionCheck& positions, const Inputs& inputs, const std::string& path) {
  std::vector<std::string> arrays;
  for (std::size_t li = 0; li < positions.layersNotJudged.size(); ++li) {
    if (positions.layersNotJudged[li]) arrays.push_back(inputs.arrayPath(static_cast<std::int64_t>(li) + 1));
  }
  std::string line = path + ": positions of " + counted(positions.notJudged, "row", "rows") +
                     " not checked: the conductivity array of " + (positions.notJudged == 1 ? "its" : "their") +
                     " layer could not be read (" + arrays.front();
  if (arrays.size() > 1) line += " and " + counted(arrays.size() - 1, "other", "others");
  return line + ")";
}

CheckReport checkOnThisThread(const Inputs& inputs) {
  Findings findings = listAll(kListedPerFile);
  CheckReading read = readInputsReadingOn(inputs, findings);
  warnHeadings(read, inputs, findings);
  warnArraySizes(read, inputs, findings);
  // The warnings of each allocation table, and those of the wells, side by
  // side: each job tells of inputs of its own, in the order it finds them.
  std::size_t rowsOfTable[2] = {0, 0};
  const auto failures = runEachConcurrently(3, [&](std::size_t job) {
    if (job == 2) {
      warnWellTexts(read, inputs, findings);
      warnNamesDifferingInCase(read, inputs, findings);
      return;
    }
    const Table table = job == 0 ? Table::irrigationAllocation : Table::domesticAllocation;
    if (!read.tableRead[static_cast<std::size_t>(table)]) return;
    const LineReport& report = read.tables[static_cast<std::size_t>(table)];
    rowsOfTable[job] = rowsRead(read.allocation[job].table.rows.size(), failedRowsOf(report));
    warnRepeatedRows(read.allocation[job], report, inputs.path(table), findings);
    warnZeroTotals(read, job, inputs.path(table), tableOrder(table), findings);
    read.allocation[job] = AllocationTable();
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  const std::size_t allocationRows = rowsOfTable[0] + rowsOfTable[1];

  // The report, input by input in the run's order.
  CheckReport report;
  std::size_t filesRead = 0, values = 0, wells = 0;
  const auto listFile = [&](std::size_t input, const std::string& path) {
    const InputFindings& found = findingsOf(findings, input);
    for (const Finding& f : found.earliest) report.lines.push_back(f.message);
    if (found.errors > kListedPerFile) {
      report.lines.push_back(path + ": " + counted(found.errors - kListedPerFile, "more error", "more errors"));
    }
    if (found.warnings > kListedPerFile) {
      report.lines.push_back(path + ": warning: " +
                             counted(found.warnings - kListedPerFile, "more warning", "more warnings"));
    }
    report.errors += found.errors;
    report.warnings += found.warnings;
  };
  for (std::size_t li = 0; li < read.arrays.size(); ++li) {
    const auto layer = static_cast<std::int64_t>(li) + 1;
    listFile(arrayOrder(layer), inputs.arrayPath(layer));
    if (!read.arrayRead[li]) continue;
    ++filesRead;
    values += read.arrayValues[li];
  }
  for (std::size_t t = 0; t < kTables; ++t) {
    const auto table = static_cast<Table>(t);
    listFile(tableOrder(table), inputs.tables[t]);
    if (!read.tableRead[t]) continue;
    ++filesRead;
    if (t < 2) {
      if (read.positions[t].notJudged > 0) {
        report.lines.push_back(notJudgedLine(read.positions[t], inputs, inputs.tables[t]));
      }
    } else {
      wells += rowsRead((t == 2 ? read.wells.irrigation : read.wells.semi).names.size(), failedRowsOf(read.tables[t]));
    }
  }
  if (read.layersLookedAt < inputs.layers) {
    report.lines.push_back("pumping-multipliers: check: layers " + std::to_string(read.layersLookedAt + 1) + " to " +
                           std::to_string(inputs.layers) + " not looked at after " +
                           std::to_string(read.unreadableArrays) + " arrays that could not be read");
  }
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

CheckReport checkInputs(const Inputs& inputs) {
  // On a stack of its own, as a run is, whatever the main thread was given,
  // and on the threads a run would plan.
  CheckReport report;
  runOnOwnStack([&] {
    report = onThreadsOrOne(plannedThreadsFor(inputs), [&] { return checkOnThisThread(inputs); });
  });
  return report;
}
