#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kUsage = "usage: pumping-multipliers MODEL NLAYERS";

// Told the name and the wall time in seconds of each stage of a run as it
// ends: "tables", "hk", "share-map", "wells", "build", "write".
using StageTimes = std::function<void(std::string_view stage, double seconds)>;

// NLAYERS as a number, or the failure a run gives for it.
std::int64_t layerCountArgument(const std::string& text);

// The whole run: args are the command-line arguments after the program name
// (MODEL, NLAYERS, anything further is ignored). Reads the model's files in the
// working directory and writes the two multiplier files there; any failure is
// thrown as an Error with its complete message.
void runPumpingMultipliers(const std::vector<std::string>& args, const StageTimes& stageTimes = {});
