// hk-floor-parallel MODEL NLAYERS
//
// The lower bound for a run of pumping-multipliers on all cores: one thread
// per layer, each reads its conductivity file "mf6-MODEL-hkL.ref" in pieces
// of 256 KiB into one buffer that it reuses, carrying the unfinished number
// at the end of a piece over to the next, skips the heading line and
// converts every number with the fastest conversion at hand into the
// layer's doubles, with no validation and no checks. It prints the count and
// sum of the values so the work cannot be optimised away.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if PM_HAVE_FAST_FLOAT
#include <fast_float/fast_float.h>
#else
#include <charconv>
#endif

namespace {

constexpr std::size_t kPiece = 256 * 1024;

bool isGap(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Converts every number in [p, end); the caller makes sure that the last one
// is complete.
void convert(const char* p, const char* end, std::vector<double>& values) {
  for (;;) {
    while (p < end && isGap(*p)) ++p;
    if (p == end) return;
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

// Returns an empty string on success, else what went wrong.
std::string readLayer(const std::string& path, std::vector<double>& values) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return path + ": " + std::strerror(errno);
  struct stat info {};
  // At least two bytes per value; untouched pages of the reserve cost no memory.
  if (fstat(fd, &info) == 0) values.reserve(static_cast<std::size_t>(info.st_size) / 2 + 1);

  std::vector<char> buffer(kPiece);
  std::size_t carry = 0;  // bytes at the front of the buffer left over from the last piece
  bool inHeading = true;
  for (;;) {
    // Only a number longer than a whole piece makes the buffer grow.
    if (buffer.size() < carry + kPiece) buffer.resize(carry + kPiece);
    const ssize_t got = read(fd, buffer.data() + carry, kPiece);
    if (got < 0) {
      if (errno == EINTR) continue;
      const std::string failure = path + ": " + std::strerror(errno);
      close(fd);
      return failure;
    }
    const bool last = got == 0;
    const char* p = buffer.data();
    const char* end = p + carry + static_cast<std::size_t>(got);
    if (inHeading) {
      while (p < end && *p != '\n') ++p;
      if (p == end) {  // the heading goes on in the next piece
        carry = 0;
        if (last) break;
        continue;
      }
      ++p;
      inHeading = false;
    }
    // Up to the last gap every number is complete; the rest waits for the next piece.
    const char* stop = end;
    if (!last) {
      while (stop > p && !isGap(stop[-1])) --stop;
    }
    convert(p, stop, values);
    carry = static_cast<std::size_t>(end - stop);
    if (carry != 0) std::memmove(buffer.data(), stop, carry);
    if (last) break;
  }
  close(fd);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hk-floor-parallel MODEL NLAYERS\n");
    return 2;
  }
  const std::string model = argv[1];
  const long layers = std::atol(argv[2]);
  if (layers < 1) {
    std::fprintf(stderr, "hk-floor-parallel: NLAYERS must be at least 1\n");
    return 2;
  }
  std::vector<std::vector<double>> hk(static_cast<std::size_t>(layers));
  std::vector<std::string> failures(static_cast<std::size_t>(layers));
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(layers));
  for (long layer = 1; layer <= layers; ++layer) {
    const std::size_t i = static_cast<std::size_t>(layer - 1);
    // Each thread fills a vector of its own and moves it into place at the
    // end: filling hk[i] itself would have every push_back write its header,
    // which shares a cache line with its neighbours' (the threads would
    // fight over those lines).
    threads.emplace_back([&, i, layer] {
      std::vector<double> values;
      failures[i] = readLayer("mf6-" + model + "-hk" + std::to_string(layer) + ".ref", values);
      hk[i] = std::move(values);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& failure : failures) {
    if (!failure.empty()) {
      std::fprintf(stderr, "hk-floor-parallel: %s\n", failure.c_str());
      return 1;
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
