#pragma once

#include <string>
#include <vector>

// The whole run: args are the command-line arguments after the program name
// (MODEL, NLAYERS, anything further is ignored). Reads the model's files in the
// working directory and writes the two multiplier files there; any failure is
// thrown as an Error with its complete message.
void runPumpingMultipliers(const std::vector<std::string>& args);

inline constexpr const char* kUsage = "usage: pumping-multipliers MODEL NLAYERS";
