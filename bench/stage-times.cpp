// stage-times [--strict] [--memory] [--cpu] MODEL NLAYERS
//
// One run of the tool in the working directory, printing the wall time of
// each of its stages in seconds as the run reports them, one "stage seconds"
// pair a line, in the order they run:
//   tables      reading and sorting the two allocation tables
//   hk          reading the conductivity arrays of all layers
//   weights     judging the rows' positions, weighing each row by its
//               conductivity
//   wells       reading the two well tables and their share keys
//   share-map   building both share maps
//   build       building the two multiplier files' text
//   write       writing the two files
// It writes the same output files as pumping-multipliers. With --memory,
// each line also gives the peak resident memory so far in MiB (VmHWM, where
// /proc tells it). With --cpu, each line also gives the CPU seconds (user
// and system, of every thread) the process spent since the stage before.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "input/inputs.h"
#include "platform/memory.h"
#include "platform/parallel.h"
#include "run.h"

namespace {

// The peak resident memory of this process so far, in MiB; -1 where unknown.
double peakMiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  double kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtod(line + 6, nullptr);
  }
  std::fclose(status);
  return kib < 0 ? -1 : kib / 1024;
}

// The CPU seconds of this process so far, user and system; -1 where unknown.
double cpuSeconds() {
#ifndef _WIN32
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return -1;
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#else
  return -1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  keepOneAllocatorArena();  // as the tool does
  RunOptions options;
  bool memory = false;
  bool cpu = false;
  for (; argc > 1 && argv[1][0] == '-' && argv[1][1] == '-'; --argc, ++argv) {
    if (std::string(argv[1]) == "--strict") {
      options.mode = Mode::strict;
    } else if (std::string(argv[1]) == "--memory") {
      memory = true;
    } else if (std::string(argv[1]) == "--cpu") {
      cpu = true;
    } else {
      break;
    }
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: stage-times [--strict] [--memory] [--cpu] MODEL NLAYERS\n");
    return 2;
  }
  try {
    double cpuBefore = cpuSeconds();
    options.stageTimes = [memory, cpu, &cpuBefore](std::string_view stage, double seconds) {
      std::printf("%.*s %.6f", static_cast<int>(stage.size()), stage.data(), seconds);
      if (memory) std::printf(" %.1f", peakMiB());
      if (cpu) {
        const double now = cpuSeconds();
        std::printf(" %.6f", now - cpuBefore);
        cpuBefore = now;
      }
      std::printf("\n");
    };
    runPumpingMultipliers(inputsOf(argv[1], std::stoll(argv[2])), options);
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "stage-times: error: %s\n", failure.what());
    return 1;
  }
}
