// pumping-multipliers MODEL NLAYERS
//
// Splits the pumping of every well among the model layers of its cell and
// writes the multipliers as two PEST parameter value files.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "run.h"

int main(int argc, char** argv) {
  try {
    runPumpingMultipliers(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "pumping-multipliers: error: %s\n", failure.what());
    return 1;
  }
}
