#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "allocation/multiplier-files.h"
#include "allocation/positions.h"
#include "allocation/row-order.h"
#include "allocation/share-map-build.h"
#include "input/cell-props.h"
#include "input/hk-array.h"
#include "input/inputs.h"
#include "input/layer-props.h"
#include "platform/findings.h"

inline constexpr const char* kUsage = "usage: pumping-multipliers MODEL NLAYERS";
inline constexpr const char* kStrictUsage = "usage: pumping-multipliers --strict MODEL NLAYERS";

// Told the name and the wall time in seconds of each stage of a run as it
// ends, in this order: "tables", "hk", "weights", "wells", "share-map",
// "build", "write".
using StageTimes = std::function<void(std::string_view stage, double seconds)>;

// NLAYERS as a number, or the failure for it ("argument 2 (NLAYERS): ...").
std::int64_t layerCountArgument(const std::string& text);

struct RunOptions {
  // Refuse, each as a failure with the text of the check's warning, what a
  // check warns of: a run that would succeed fails with the first of them in
  // the order of a run, and replaces nothing.
  bool strict = false;
  StageTimes stageTimes;  // told of each stage as it ends
};

// The whole run: reads the inputs in the working directory and writes the
// two multiplier files there; any failure is thrown with its complete
// message.
void runPumpingMultipliers(const Inputs& inputs, const RunOptions& options = {});

// The threads a run of the inputs plans, from the cores it may use, its
// memory limits and the sizes of its inputs; from now on coreCount() is at
// most that.
std::size_t plannedThreadsFor(const Inputs& inputs);

// What a check's passes read: the run's own passes, reading on past every
// failure, and what the check's warnings and summary need of them.
struct CheckReading {
  // Per input that was read (not a pipe or a device, not failing as a
  // whole): its lines that failed, its heading line.
  LineReport tables[kTables];
  bool tableRead[kTables] = {false, false, false, false};
  std::vector<LineReport> arrays;           // per layer looked at
  std::vector<unsigned char> arrayRead;     // per layer looked at (bytes: written side by side)
  std::vector<std::uint64_t> arrayValues;   // per layer looked at: the values read
  std::int64_t layersLookedAt = 0;          // below inputs.layers after too many unreadable arrays
  std::size_t unreadableArrays = 0;

  std::size_t allocationRows[2] = {0, 0};   // of each allocation table read: its rows that read
  PositionCheck positions[2];               // of each allocation table read
  bool mapKnown[2] = {false, false};        // its wells' lookups were judged
  bool sharesKnown[2] = {false, false};     // and its shares are known (not its keys alone)
  std::vector<std::size_t> zeroTotalRows[2];
  WellTables wells;                         // rows of failing lines hold what converted
};

// The rows of a table whose lines a check found failing, ascending.
std::vector<std::size_t> failedRowsOf(const LineReport& report);

// Of a table of `rows` rows, those that read.
std::size_t rowsRead(std::size_t rows, const std::vector<std::size_t>& failedRows);

// The run's passes in a check's way: every finding to findings (which reads
// on), every input that is a pipe or a device passed over with a warning, as
// little held at once as a run holds, nothing written. The allocation
// tables' warnings of their rows (repeated rows, cells whose totals are zero)
// are told while their rows are held.
CheckReading readInputsReadingOn(const Inputs& inputs, Findings& findings);
