#pragma once

// Fixtures of the fault tests: a generated model of two layers, snapshots of a
// directory, and the outputs of a run of the same inputs in a clean directory
// (the version every faulty run is compared with).

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

inline constexpr const char* kIrrigationOutput = "utils-zoreziri-pumping_multipliers-irr.dat";
inline constexpr const char* kSemiOutput = "utils-zoreziri-pumping_multipliers-semi.dat";
inline constexpr const char* kOldIrrigation = "old irrigation multipliers\n";
inline constexpr const char* kOldSemi = "old semi multipliers\n";

// The six input file names of a model of two layers.
std::vector<std::string> inputNames(const std::string& model);

// Writes the six input files of a two-layer model of `cells` cells into the
// current directory. Every pumping value is multiplied by scale, so models of
// different scale give different outputs.
void writeModel(const std::string& model, std::size_t cells, std::size_t irrigationWells, std::size_t semiWells,
                double scale = 1.0);

// Puts the old outputs in place, as an earlier run would have left them.
void writeOldOutputs();

// Every entry under dir by relative path: a file's bytes, "<directory>", or
// "<not a regular file>" for a pipe or a device, which is never read.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

struct Outputs {
  std::string irrigation;
  std::string semi;
};

// The outputs of a run with these arguments on copies of the current
// directory's input files, in a directory of its own. Fails the test when that
// run fails.
Outputs cleanRunOutputs(const std::vector<std::string>& args);
