#include "check.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/findings.h"
#include "platform/parallel.h"
#include "platform/text.h"
#include "mistakes.h"
#include "run.h"

// The check is the run's own passes, reading on past every failure (so each
// error is the message a run fails with), then warnings of its own about
// inputs a run takes but that are likely wrong, then the report.

namespace {

std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void warnHeadings(const CheckReading& read, const Inputs& inputs, const Doubts& doubts) {
  for (std::size_t li = 0; li < read.arrays.size(); ++li) {
    if (read.arrayRead[li]) doubtArrayHeading(doubts, read.arrays[li], inputs.arrayPath(static_cast<std::int64_t>(li) + 1));
  }
  for (std::size_t t = 0; t < kTables; ++t) {
    if (read.tableRead[t]) doubtTableHeading(doubts, read.tables[t], inputs.tables[t]);
  }
}

// Arrays read whole whose sizes differ from the first layer's.
void warnArraySizes(const CheckReading& read, const Inputs& inputs, Findings& findings, const Doubts& doubts) {
  std::vector<unsigned char> whole(read.arrayValues.size());
  for (std::size_t li = 0; li < whole.size(); ++li) {
    whole[li] = read.arrayRead[li] && !anyErrors(findings, arrayOrder(static_cast<std::int64_t>(li) + 1));
  }
  doubtArraySizes(doubts, inputs, read.arrayValues, whole);
}

void warnWellTexts(const CheckReading& read, const Inputs& inputs, const Doubts& doubts) {
  WellsRead wells;
  const CellProps* tables[2] = {&read.wells.irrigation, &read.wells.semi};
  const Table which[2] = {Table::irrigationWells, Table::semiWells};
  for (std::size_t t = 0; t < 2; ++t) {
    const auto table = static_cast<std::size_t>(which[t]);
    if (!read.tableRead[table]) continue;
    wells.tables[t] = tables[t];
    wells.failedRows[t] = failedRowsOf(read.tables[table]);
  }
  doubtWellTexts(doubts, inputs, wells);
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
  const Doubts doubts{&findings, false};
  warnHeadings(read, inputs, doubts);
  warnArraySizes(read, inputs, findings, doubts);
  // The allocation tables told of their rows' warnings as they were read.
  warnWellTexts(read, inputs, doubts);
  const std::size_t allocationRows = read.allocationRows[0] + read.allocationRows[1];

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
