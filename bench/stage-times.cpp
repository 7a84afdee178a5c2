// stage-times MODEL NLAYERS
//
// Runs the tool's stages one after the other, each on as many threads as the
// tool gives it, in the working directory, and prints the wall time of each
// in seconds, one "stage seconds" pair a line:
//   hk          reading the conductivity arrays of all layers
//   tables      reading and sorting the two allocation tables (the tool does
//               this while it reads the arrays, so its run is shorter than
//               the sum of the stages)
//   share-map   building the irrigation and the domestic share map from them
//   wells       reading the two well tables
//   build       building the two multiplier files' text
//   write       writing the two files
// It writes the same output files as pumping-multipliers.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "allocation/multiplier-files.h"
#include "allocation/share-map.h"
#include "input/cell-props.h"
#include "input/csv-table.h"
#include "input/hk-array.h"
#include "platform/file-write.h"
#include "platform/parallel.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: stage-times MODEL NLAYERS\n");
    return 2;
  }
  try {
    const std::string model = argv[1];
    const std::int64_t layers = std::atoll(argv[2]);

    auto start = Clock::now();
    HkLayers hkLayers = readHKLayers(model, layers);
    std::printf("hk %.6f\n", secondsSince(start));

    start = Clock::now();
    AllocationRows irrigationRows, domesticRows;
    runConcurrently(2, [&](std::size_t set) {
      (set == 0 ? irrigationRows : domesticRows) =
          readAllocationRows(set == 0 ? "rep_well_irr" : "rep_well_dom", model, layers);
    });
    std::printf("tables %.6f\n", secondsSince(start));

    start = Clock::now();
    TPropMap irrigation, domestic;
    runConcurrently(2, [&](std::size_t set) {
      (set == 0 ? irrigation : domestic) =
          shareMapFromRows(std::move(set == 0 ? irrigationRows : domesticRows), hkLayers);
    });
    // As in the tool, the arrays' memory goes back beside the output stage.
    std::thread release([arrays = std::move(hkLayers)]() mutable { HkLayers().swap(arrays); });
    struct Joiner {
      std::thread& thread;
      ~Joiner() {
        if (thread.joinable()) thread.join();
      }
    } joiner{release};
    std::printf("share-map %.6f\n", secondsSince(start));

    start = Clock::now();
    CellProps irrigationWells, semiWells;
    runConcurrently(2, [&](std::size_t set) {
      (set == 0 ? irrigationWells : semiWells) = readCellProps(set == 0 ? "irr" : "semi", model);
    });
    std::printf("wells %.6f\n", secondsSince(start));

    start = Clock::now();
    const std::vector<std::string> texts = buildMultiplierFiles(
        {&irrigationWells, &semiWells}, {tableFileName("irr", model), tableFileName("semi", model)}, model, irrigation,
        domestic);
    std::printf("build %.6f\n", secondsSince(start));

    start = Clock::now();
    writeTextFiles({{kIrrigationFile, texts[0]}, {kSemiFile, texts[1]}});
    std::printf("write %.6f\n", secondsSince(start));
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "stage-times: error: %s\n", failure.what());
    return 1;
  }
}
