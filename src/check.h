#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/inputs.h"

inline constexpr const char* kCheckUsage = "usage: pumping-multipliers --check MODEL NLAYERS";

// At most this many errors, and this many warnings, are listed per file; a
// line then says how many more the file has.
inline constexpr std::size_t kListedPerFile = 10;

// What a check of a model's inputs found: the lines to print, in the order a
// run reads the inputs (the arrays of layers 1 to NLAYERS, the irrigation and
// then the domestic allocation table, the irr and then the semi well table),
// ending with the summary line. errors counts every one found, listed or not;
// a run would fail exactly when there is one.
struct CheckReport {
  std::vector<std::string> lines;
  std::size_t errors = 0;
  std::size_t warnings = 0;
};

// Reads every input of a run, with the run's passes and their messages,
// writing nothing. An error line is the message
// the run fails with for that problem; a warning line is
// "FILE[:LINE]: warning: ..." with its evidence.
CheckReport checkInputs(const Inputs& inputs);
