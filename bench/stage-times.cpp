// stage-times [--strict] MODEL NLAYERS
//
// One run of the tool in the working directory, printing the wall time of
// each of its stages in seconds as the run reports them, one "stage seconds"
// pair a line, in the order they run:
//   tables      reading and sorting the two allocation tables
//   hk          reading the conductivity arrays of all layers
//   wells       reading the two well tables and their share keys
//   share-map   judging the rows' positions, building both share maps
//   build       building the two multiplier files' text
//   write       writing the two files
// It writes the same output files as pumping-multipliers.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "input/inputs.h"
#include "run.h"

int main(int argc, char** argv) {
  RunOptions options;
  if (argc > 1 && std::string(argv[1]) == "--strict") {
    options.strict = true;
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: stage-times [--strict] MODEL NLAYERS\n");
    return 2;
  }
  try {
    options.stageTimes = [](std::string_view stage, double seconds) {
      std::printf("%.*s %.6f\n", static_cast<int>(stage.size()), stage.data(), seconds);
    };
    runPumpingMultipliers(inputsOf(argv[1], layerCountArgument(argv[2])), options);
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "stage-times: error: %s\n", failure.what());
    return 1;
  }
}
