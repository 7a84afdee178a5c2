#include "check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "allocation/multiplier-files.h"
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

std::string cannotOpen(const std::string& path, int error) {
  return "Cannot open file: " + path + ": " + std::strerror(error);
}

// What a run would fail with when it comes to replace the output at path, as
// far as the system tells it without anything written: the place is a
// directory, the file may not be written, or its directory takes no new file
// (which a replacement needs). Empty when none of these stands in the way.
// The links to the file are followed as the run follows them; a device or a
// pipe is written through, so only its permission counts. Permissions are
// asked of the system (access), which for root grants what a run as root may
// do, and refuses what a read-only file system refuses.
std::string replacementFailure(const std::string& path) {
  namespace fs = std::filesystem;
  struct stat found {};
  if (::stat(path.c_str(), &found) != 0) {
    if (errno == ELOOP) return cannotOpen(path, ELOOP);
  } else if (S_ISDIR(found.st_mode)) {
    return cannotOpen(path, EISDIR);
  } else if (::access(path.c_str(), W_OK) != 0) {
    return cannotOpen(path, errno);
  } else if (!S_ISREG(found.st_mode)) {
    return "";
  }
  fs::path target = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(target, error))) break;
    const fs::path next = fs::read_symlink(target, error);
    if (error) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
#ifdef _WIN32
  // Windows asks nothing of a directory's permission here: a read-only
  // attribute on a directory does not keep new files out.
  (void)target;
  return "";
#else
  const fs::path parent = target.parent_path();
  const std::string directory = parent.empty() ? std::string(".") : parent.string();
  if (::access(directory.c_str(), W_OK | X_OK) == 0) return "";
  const int error = errno;
  std::string message = cannotOpen(target.string(), error);
  if (error == EACCES || error == EPERM || error == EROFS) {
    message += " (no new file can be made in its directory, which replacing the file needs)";
  }
  return message;
#endif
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
  // The outputs last, as a run writes them once every input is read: a
  // check that passes promises a run that succeeds.
  for (const char* output : {kIrrigationFile, kSemiFile}) {
    std::string failure = replacementFailure(output);
    if (failure.empty()) continue;
    report.lines.push_back(std::move(failure));
    ++report.errors;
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
