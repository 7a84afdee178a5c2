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
// error is the message a run fails with), with warnings about inputs a run
// takes but that are likely wrong, then the report.

namespace {

std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The rows of an allocation table whose positions could not be judged: their
// layer's array could not be read whole.
std::string notJudgedLine(const AllocationRead& positions, const Inputs& inputs, const std::string& path) {
  std::vector<std::string> arrays;
  for (std::size_t li = 0; li < positions.layersNotJudged.size(); ++li) {
    if (positions.layersNotJudged[li]) arrays.push_back(inputs.arrayPath(static_cast<std::int64_t>(li) + 1));
  }
  const std::size_t notJudged = positions.positionsNotJudged;
  std::string line = path + ": positions of " + counted(notJudged, "row", "rows") +
                     " not checked: the conductivity array of " + (notJudged == 1 ? "its" : "their") +
                     " layer could not be read (" + arrays.front();
  if (arrays.size() > 1) line += " and " + counted(arrays.size() - 1, "other", "others");
  return line + ")";
}

// The report, input by input in the run's order, ending with the summary.
CheckReport reportOf(const Inputs& inputs, const InputsRead& read, Findings& findings) {
  CheckReport report;
  std::size_t filesRead = 0, values = 0, allocationRows = 0, wells = 0;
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
    if (!read.arrays[li].read) continue;
    ++filesRead;
    values += read.arrays[li].values;
  }
  for (std::size_t t = 0; t < kTables; ++t) {
    const auto table = static_cast<Table>(t);
    listFile(tableOrder(table), inputs.tables[t]);
    if (!read.tables[t].read) continue;
    ++filesRead;
    if (t < 2) {
      allocationRows += read.tables[t].rows;
      if (read.allocation[t].positionsNotJudged > 0) {
        report.lines.push_back(notJudgedLine(read.allocation[t], inputs, inputs.tables[t]));
      }
    } else {
      wells += read.tables[t].rows;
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
    const InputSurvey survey = surveyInputs(inputs);
    report = onThreadsOrOne(plannedThreadsFor(survey), [&] {
      Findings findings = listAll(kListedPerFile);
      const InputsRead read = readEveryInput(inputs, survey, findings);
      return reportOf(inputs, read, findings);
    });
  });
  return report;
}
