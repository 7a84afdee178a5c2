#include "platform/features.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// The processor query says what the system says of the processor: taking
// the AVX2 paths on a processor without AVX2 would end the run on its first
// array line.
TEST(Features, Avx2AsTheSystemSeesIt) {
#if PM_HAS_AVX2_PATHS && defined(__linux__)
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line) && !line.starts_with("flags")) {
  }
  if (!line.starts_with("flags")) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
  EXPECT_EQ(processorHasAvx2(), (line + " ").find(" avx2 ") != std::string::npos) << line;
#else
  GTEST_SKIP() << "no AVX2 paths in this build, or no /proc/cpuinfo";
#endif
}

}  // namespace
