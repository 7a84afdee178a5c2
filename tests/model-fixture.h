#pragma once

// The model the tests run the binary on: the names of its six inputs, one
// writer of them, a generated model of any size, the old outputs an earlier
// run would have left, and the outputs of a clean run of the same inputs
// (the version every faulty run is compared with). The output names are the
// tool's own, kIrrigationFile and kSemiFile.

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "allocation/multiplier-files.h"

// The six input file names of a model of two layers, in the order a run
// reads them: the arrays of layer 1 and 2, the irrigation and the domestic
// allocation table, the irrigation and the semi well table.
std::vector<std::string> inputNames(const std::string& model);

// The texts of those six inputs, in the same order.
using ModelInputs = std::array<std::string, 6>;

// Writes the inputs of the model into the current directory.
void writeModel(const std::string& model, const ModelInputs& inputs);

// A two-layer model of `cells` cells, with every cell in both allocation
// tables. Every pumping value is multiplied by scale, so models of different
// scale give different outputs.
ModelInputs generatedModel(std::size_t cells, std::size_t irrigationWells, std::size_t semiWells, double scale = 1.0);

// Writes the generated model.
void writeModel(const std::string& model, std::size_t cells, std::size_t irrigationWells, std::size_t semiWells,
                double scale = 1.0);

// The texts of both outputs.
struct Outputs {
  std::string irrigation;
  std::string semi;
  bool operator==(const Outputs&) const = default;
};
void PrintTo(const Outputs& outputs, std::ostream* os);

// Both outputs of the current directory as they are now; a missing one reads
// as "" (a written output has at least its first line).
Outputs readOutputs();

// Outputs as an earlier run would have left them.
inline const Outputs kOldOutputs{"old irrigation multipliers\n", "old semi multipliers\n"};

// Puts the old outputs in place.
void writeOldOutputs();

// The outputs of a run with these arguments on copies of the current
// directory's input files, in a directory of its own. Fails the test when that
// run fails.
Outputs cleanRunOutputs(const std::vector<std::string>& args);
