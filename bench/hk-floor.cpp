// hk-floor MODEL NLAYERS
//
// The lower bound for a run of pumping-multipliers: reads every conductivity
// file "mf6-MODEL-hkL.ref" whole, skips its heading line and converts every
// number with the fastest conversion at hand, with no validation and no
// checks. It keeps every layer's doubles (as the tool must) and one file's
// text at a time, and prints the count and sum of the values so the work
// cannot be optimised away.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if PM_HAVE_FAST_FLOAT
#include <fast_float/fast_float.h>
#else
#include <charconv>
#endif

namespace {

std::string readWhole(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  bytes.resize(static_cast<std::size_t>(size));
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  bytes.resize(got);
  std::fclose(f);
  return bytes;
}

bool isGap(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hk-floor MODEL NLAYERS\n");
    return 2;
  }
  const std::string model = argv[1];
  const long layers = std::atol(argv[2]);
  std::vector<std::vector<double>> hk;
  hk.reserve(static_cast<std::size_t>(layers));
  for (long layer = 1; layer <= layers; ++layer) {
    const std::string text = readWhole("mf6-" + model + "-hk" + std::to_string(layer) + ".ref");
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && *p != '\n') ++p;
    std::vector<double>& values = hk.emplace_back();
    // At least two bytes per value; untouched pages of the reserve cost no memory.
    values.reserve(text.size() / 2 + 1);
    for (;;) {
      while (p < end && isGap(*p)) ++p;
      if (p == end) break;
      double value;
#if PM_HAVE_FAST_FLOAT
      const char* next = fast_float::from_chars(p, end, value).ptr;
#else
      const char* next = std::from_chars(p, end, value).ptr;
#endif
      if (next == p) {  // not a number: step over it rather than stop
        ++p;
        continue;
      }
      p = next;
      values.push_back(value);
    }
  }
  std::size_t count = 0;
  double sum = 0;
  for (const auto& values : hk) {
    count += values.size();
    for (double v : values) sum += v;
  }
  std::printf("%zu values, sum %.17g\n", count, sum);
  return 0;
}
