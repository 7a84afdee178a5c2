#pragma once

#include <functional>
#include <string_view>

#include "input/inputs.h"
#include "inputs-read.h"
#include "platform/findings.h"
#include "run-plan.h"

// What a run does with its inputs, decided once from the command line.
enum class Mode : unsigned char {
  run,     // reads the inputs and replaces both multiplier files
  strict,  // a run that also refuses what is likely a mistake, and then replaces nothing
  check,   // reads on past every failure, lists every finding, writes nothing
};

// Told the name and the wall time in seconds of each stage of a run as it
// ends, in this order: "tables", "hk", "weights", "wells", "share-map",
// "build", "write".
using StageTimes = std::function<void(std::string_view stage, double seconds)>;

struct RunOptions {
  Mode mode = Mode::run;  // Mode::run or Mode::strict: a check is checkInputs'
  StageTimes stageTimes;  // told of each stage as it ends
};

// The whole run: reads the inputs in the working directory and writes the
// two multiplier files there; any failure is thrown with its complete
// message. A strict run's refusals come only once every pass of a plain run
// succeeded: a failure of a plain run is always the one it reports.
void runPumpingMultipliers(const Inputs& inputs, const RunOptions& options = {});

// The same passes as a check takes them: every finding to findings (which
// read on), every input that is a pipe or a device passed over with a
// warning, the likely mistakes told as warnings, as little held at once as a
// run holds, nothing written.
InputsRead readEveryInput(const Inputs& inputs, const InputSurvey& survey, Findings& findings);
