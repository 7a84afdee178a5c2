// Inputs that change while runs read them, that can never be valid however
// far they are read, and that only a run may read: a table replaced by
// rename is read as one version; one rewritten in place gives a result or a
// failure, never a crash; a table line of zero bytes fails at once in
// bounded memory; the check leaves pipes alone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "model-fixture.h"
#include "run/run-tool.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 20;

// The size of the files of zero bytes: far more than any limit of memory set
// here; less under the sanitizers, which set none and read every byte slowly.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::uintmax_t kZeroFileBytes = std::uintmax_t{256} << 20;
#else
constexpr std::uintmax_t kZeroFileBytes = std::uintmax_t{4} << 30;
#endif

// The irrigation allocation table of writeModel with other factors, whose
// lines are longer: the same rows, other shares.
std::string otherAllocationTable(std::size_t cells) {
  std::string table = "cell,factor,layer\n";
  for (std::size_t c = 1; c <= cells; ++c) {
    const std::string cell = std::to_string(c);
    table += cell + ",0.300000,1\n" + cell + ",0.125000,2\n";
  }
  return table;
}

struct Versions {
  std::string first, second;  // the table's two texts
  Outputs firstOutputs, secondOutputs;
};

// A model whose irrigation allocation table (large enough to be read in
// pieces) comes in two versions, with the clean outputs of each.
Versions twoVersions(const std::string& table) {
  constexpr std::size_t kCells = 30000;
  writeModel("m", kCells, 30000, 30000);
  Versions v{readFile(table), otherAllocationTable(kCells), {}, {}};
  v.firstOutputs = cleanRunOutputs({"m", "2"});
  writeFile(table, v.second);
  v.secondOutputs = cleanRunOutputs({"m", "2"});
  EXPECT_TRUE(v.firstOutputs.irrigation != v.secondOutputs.irrigation) << "the versions give the same shares";
  return v;
}

bool sanitizerSpoke(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos || err.find("runtime error") != std::string::npos;
}

// A table swapped by rename between two valid versions while runs go on:
// every run succeeds, with the outputs of one version.
TEST(Faults, AnInputReplacedDuringRunsIsReadAsOneVersion) {
  TestDir dir;
  const std::string table = inputNames("m")[2];
  const Versions v = twoVersions(table);
  writeFile(".first", v.first);
  writeFile(".second", v.second);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int i = 0; !stop; ++i) {
      const char* version = i % 2 == 0 ? ".first" : ".second";
      ::unlink(".next");
      if (::link(version, ".next") == 0) ::rename(".next", table.c_str());
    }
  });
  int first = 0, second = 0;
  for (int run = 0; run < kRuns; ++run) {
    const LimitedOutcome o = runToolUnder({"m", "2"}, {});
    EXPECT_EQ(o.signal, 0) << run;
    EXPECT_FALSE(sanitizerSpoke(o.outcome.err)) << o.outcome.err;
    EXPECT_EQ(o.outcome.status, 0) << run << ": " << o.outcome.err;
    if (o.outcome.status != 0) continue;
    const Outputs outputs = readOutputs();
    if (outputs == v.firstOutputs) {
      ++first;
    } else if (outputs == v.secondOutputs) {
      ++second;
    } else {
      ADD_FAILURE() << "run " << run << " gave the outputs of neither version";
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(first + second, 0);
}

// The same table rewritten in place, shorter and longer by turns, while runs
// read it: a run may succeed or fail, but it ends by itself with one line,
// never by a signal or a sanitizer's report.
TEST(Faults, AnInputRewrittenInPlaceDuringRunsNeverCrashes) {
  TestDir dir;
  const std::string table = inputNames("m")[2];
  const Versions v = twoVersions(table);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      const std::string& text = i % 2 == 0 ? v.first : v.second;
      const int fd = ::open(table.c_str(), O_WRONLY | O_TRUNC);
      if (fd < 0) continue;
      for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, std::min<std::size_t>(text.size() - at, 65536));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
  });
  for (int run = 0; run < kRuns; ++run) {
    const LimitedOutcome o = runToolUnder({"m", "2"}, {});
    EXPECT_EQ(o.signal, 0) << run;
    EXPECT_FALSE(sanitizerSpoke(o.outcome.err)) << o.outcome.err;
    EXPECT_TRUE(o.outcome.status == 0 || o.outcome.status == 1) << run << ": " << o.outcome.status;
    if (o.outcome.status == 1) {
      EXPECT_EQ(o.outcome.err.rfind("pumping-multipliers: error: ", 0), 0u) << o.outcome.err;
      EXPECT_EQ(o.outcome.err.find('\n'), o.outcome.err.size() - 1) << o.outcome.err;
    }
  }
  stop = true;
  writer.join();
}

// An input that runs into zero bytes (a crashed write's padding, a sparse
// file) for 4 GiB: the first NUL byte fails the run at once, in the file and
// at the line where the zeros start, in bounded memory, for a run, a strict
// run and the check, whichever input it is.
TEST(Faults, AnInputRunningIntoZeroBytesFailsAtOnce) {
  for (const std::size_t input : {0u, 2u, 4u, 5u}) {
    TestDir dir;
    writeModel("m", 6, 5, 5);
    const std::string name = inputNames("m")[input];
    const std::string text = readFile(name);
    const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
                             (text.ends_with('\n') ? 1 : 0);
    const std::uintmax_t size = fs::file_size(name);
    fs::resize_file(name, kZeroFileBytes);  // sparse: no disk space needed
    const std::string failure = name + ":" + std::to_string(line) + ": the file holds a NUL byte at byte offset " +
                                std::to_string(size) + ", which no text does (a file zero-filled by a crash?)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const ToolLimits limits{};
#else
    // Far less than the zeros: they are never held.
    const ToolLimits limits{{{RLIMIT_AS, 512ull << 20}}, false};
#endif
    for (const char* mode : {"", "--strict"}) {
      std::vector<std::string> args{"m", "2"};
      if (*mode != '\0') args.insert(args.begin(), mode);
      const LimitedOutcome run = runToolUnder(args, limits);
      EXPECT_EQ(run.outcome.status, 1) << name << " " << mode;
      EXPECT_EQ(run.outcome.err, "pumping-multipliers: error: " + failure + "\n");
    }
    const LimitedOutcome check = runToolUnder({"--check", "m", "2"}, limits);
    EXPECT_EQ(check.outcome.status, 1) << name;
    EXPECT_NE(check.outcome.out.find(failure + "\n"), std::string::npos) << check.outcome.out;
  }
}

// A file of nothing but zero bytes (zero-filled at its own size, or sparse)
// fails naming itself, at line 1, offset 0: as a well table it is not one
// of no wells, as an array not one of no values.
TEST(Faults, AFileOfZeroBytesFailsNamingItself) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const ToolLimits limits{};
#else
  const ToolLimits limits{{{RLIMIT_AS, 512ull << 20}}, false, false};
#endif
  for (const std::size_t input : {1u, 3u, 5u}) {
    TestDir dir;
    writeModel("m", 6, 5, 5);
    const std::string name = inputNames("m")[input];
    writeFile(name, "");
    fs::resize_file(name, kZeroFileBytes);
    const std::string failure =
        name + ":1: the file holds a NUL byte at byte offset 0, which no text does (a file zero-filled by a crash?)";
    const LimitedOutcome run = runToolUnder({"m", "2"}, limits);
    EXPECT_EQ(run.outcome.status, 1);
    EXPECT_EQ(run.outcome.err, "pumping-multipliers: error: " + failure + "\n");
    const LimitedOutcome check = runToolUnder({"--check", "m", "2"}, limits);
    EXPECT_EQ(check.outcome.status, 1);
    EXPECT_NE(check.outcome.out.find(failure + "\n"), std::string::npos) << check.outcome.out;
  }
}

// A pipe with no writer as an array and as a well table: the check neither
// blocks nor reads them, lists each as not checked, and checks the rest; the
// rows of the pipe's layer are not judged against an array it never read.
TEST(Faults, TheCheckLeavesPipesToTheRun) {
  TestDir dir;
  writeModel("m", 6, 5, 5);
  const std::vector<std::string> names = inputNames("m");
  for (const std::size_t i : {1u, 5u}) {
    fs::remove(names[i]);
    ASSERT_EQ(::mkfifo(names[i].c_str(), 0644), 0);
  }
  // Within a time: a check that blocked on a pipe would never end.
  const LimitedOutcome check = runToolWithin({"--check", "m", "2"}, std::chrono::seconds(20));
  if (check.killed) FAIL() << "the check still ran after 20 s";
  const Outcome& o = check.outcome;
  const std::string notChecked =
      ": warning: not checked: a pipe or a device, which only a run reads (reading it here would take its data from "
      "the run)\n";
  const std::string notJudged =
      " rows not checked: the conductivity array of their layer could not be read (" + names[1] + ")\n";
  EXPECT_EQ(o.out, names[1] + notChecked + names[2] + ": positions of 6" + notJudged + names[3] + ": positions of 6" +
                       notJudged + names[5] + notChecked +
                       "pumping-multipliers: check: 4 files, 6 values, 24 allocation rows, 5 wells: 0 errors, 2 "
                       "warnings\n");
  EXPECT_TRUE(fs::is_fifo(names[1]));

  // Between two arrays that are read, the pipe keeps its place: the third is
  // compared with the first.
  writeFile("mf6-m-hk3.ref", "layer 3\n  1.0  2.0\n");
  const Outcome three = runTool({"--check", "m", "3"});
  EXPECT_NE(three.out.find("mf6-m-hk3.ref: warning: 2 values, but " + names[0] +
                           " has 6; the arrays of the layers differ in size\n"),
            std::string::npos)
      << three.out;
}

// Pipes are never read by the check, so they are not among the ten arrays
// that could not be read after which it stops looking: past eleven pipes it
// still lists the missing arrays, up to ten of them.
TEST(Faults, PipesDoNotCountTowardsTheTenUnreadableArrays) {
  TestDir dir;
  writeModel("m", 6, 5, 5);
  for (int layer = 3; layer <= 13; ++layer) {
    ASSERT_EQ(::mkfifo(("mf6-m-hk" + std::to_string(layer) + ".ref").c_str(), 0644), 0);
  }
  for (const int layers : {14, 25}) {
    SCOPED_TRACE(layers);
    const LimitedOutcome check = runToolWithin({"--check", "m", std::to_string(layers)}, std::chrono::seconds(20));
    if (check.killed) FAIL() << "the check still ran after 20 s";
    std::string expected;
    for (int layer = 3; layer <= 13; ++layer) {
      expected += "mf6-m-hk" + std::to_string(layer) + ".ref: warning: not checked: a pipe or a device, which only a "
                  "run reads (reading it here would take its data from the run)\n";
    }
    const int lastLooked = std::min(layers, 23);
    for (int layer = 14; layer <= lastLooked; ++layer) {
      expected += "Cannot open file: mf6-m-hk" + std::to_string(layer) + ".ref: No such file or directory\n";
    }
    if (layers > lastLooked) {
      expected += "pumping-multipliers: check: layers 24 to " + std::to_string(layers) +
                  " not looked at after 10 arrays that could not be read\n";
    }
    expected += "pumping-multipliers: check: 6 files, 12 values, 24 allocation rows, 10 wells: " +
                std::to_string(lastLooked - 13) + (lastLooked == 14 ? " error" : " errors") + ", 11 warnings\n";
    EXPECT_EQ(check.outcome.status, 1);
    EXPECT_EQ(check.outcome.out, expected);
  }
}

}  // namespace
