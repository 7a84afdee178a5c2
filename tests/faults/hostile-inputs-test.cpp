// Inputs that are not plain files: named pipes, endless devices, and model
// names holding line breaks. A pipe is opened only once everything the run
// reads before it has succeeded, so it never hides an earlier failure or
// keeps a failing run waiting; an endless input fails at its first bad byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "model-fixture.h"
#include "run/run-tool.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

// A run of the tool on model "m" of two layers that must end within 20 s.
Outcome runWithin20Seconds() {
  const LimitedOutcome o = runToolWithin({"m", "2"}, std::chrono::seconds(20));
  if (o.killed) return {-1, "", "still running after the time allowed"};
  return o.outcome;
}

// A named pipe that no one writes to, in the place of one input, and an
// earlier input that fails: the earlier failure is reported at once, and
// nothing is written. Each pair follows the order in which a run one step at
// a time reads the inputs. Each case is run several times: a run that opened
// the pipe before the earlier input had failed would block only in some.
TEST(Faults, APipeNeverHidesAnEarlierFailure) {
  struct Case {
    std::size_t failing;  // position in inputNames, made to fail
    std::size_t pipe;     // position in inputNames, replaced by a pipe
    std::string report;
  };
  const std::string bad = "7,1,1\n";
  const std::vector<Case> cases = {
      {0, 1, "Cannot open file: mf6-m-hk1.ref: No such file or directory"},
      {0, 2, "Cannot open file: mf6-m-hk1.ref: No such file or directory"},
      {1, 5, "Cannot open file: mf6-m-hk2.ref: No such file or directory"},
      {2, 3, "input-quenrith-rep_well_irr-m.csv:3: cell number 7: Index out of range: the conductivity array of "
             "layer 1 has 6 values"},
      {3, 4, "input-quenrith-rep_well_dom-m.csv:3: cell number 7: Index out of range: the conductivity array of "
             "layer 1 has 6 values"},
      {4, 5, "Cannot open file: input-quenrith-irr-m.csv: No such file or directory"},
  };
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds * static_cast<int>(cases.size()); ++round) {
    const Case& c = cases[static_cast<std::size_t>(round) % cases.size()];
    SCOPED_TRACE(c.report);
    TestDir dir;
    writeModel("m", 6, 5, 5);
    writeOldOutputs();
    const std::vector<std::string> names = inputNames("m");
    if (c.failing <= 1 || c.failing == 4) {
      fs::remove(names[c.failing]);
    } else {
      writeFile(names[c.failing], "cell,factor,layer\n1,1,1\n" + bad);
    }
    fs::remove(names[c.pipe]);
    ASSERT_EQ(::mkfifo(names[c.pipe].c_str(), 0644), 0);
    const auto before = snapshot(".");

    const Outcome o = runWithin20Seconds();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "pumping-multipliers: error: " + c.report + "\n");
    EXPECT_EQ(snapshot("."), before);
  }
}

// Whether the started run has ended (or has been waited for already), without
// waiting for it or taking its status.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// The writer's end of the named pipe at path, on a thread whose SIGPIPE is
// blocked (a reader that stops reading ends the writing, not the test
// process), opened without waiting: again and again until a reader has the
// other end open, or -1 once gaveUp() says the reader is gone.
template <class GaveUp>
int openWriterEnd(const std::string& path, GaveUp gaveUp) {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
  int fd = -1;
  while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
    if ((errno != ENXIO && errno != EINTR) || gaveUp()) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A SIGPIPE of a reader's early end, pending on this thread, taken here.
void takeBrokenPipe() {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  const timespec now{};
  (void)::sigtimedwait(&brokenPipe, nullptr, &now);
}

// A run with input replaced by a named pipe that a writer fills with
// content: the run waits for it as reading a pipe does. The writer never
// waits without bound: it opens its end without blocking, again and again
// until the run has opened the other, and gives up once the run has ended
// (or been killed after 20 s) without opening it, which fails the test; a
// run that stops reading ends the writing, not the test process.
Outcome runThroughPipe(const std::vector<std::string>& args, const std::string& input, const std::string& content) {
  fs::remove(input);
  if (::mkfifo(input.c_str(), 0644) != 0) return {-1, "", "no pipe could be made"};
  const std::string errPath = fs::current_path().string() + ".stderr";
  const pid_t pid = startTool(args, "/dev/null", errPath);
  if (pid <= 0) return {-1, "", "the run could not be started"};
  std::atomic<bool> opened{false};
  std::thread writer([&] {
    const int fd = openWriterEnd(input, [&] { return hasEnded(pid); });
    if (fd < 0) return;
    opened = true;
    for (std::size_t done = 0; done < content.size();) {
      const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    takeBrokenPipe();
  });
  const LimitedOutcome ended = finishTool(pid, std::chrono::seconds(20), "/dev/null", errPath);
  writer.join();
  if (!opened) {
    ADD_FAILURE() << "the run " << (ended.killed ? "was killed after 20 s" : "ended") << " without opening the pipe "
                  << input << " (status " << ended.outcome.status << "): " << ended.outcome.err;
  }
  fs::remove(input);
  writeFile(input, content);
  return ended.outcome;
}

// Every input in turn given through a named pipe that a writer fills: the
// run writes what plain files give.
TEST(Faults, InputsThroughPipesGiveTheSameOutputs) {
  TestDir dir;
  writeModel("m", 40, 30, 30);
  const Outputs clean = cleanRunOutputs({"m", "2"});
  for (const std::string& input : inputNames("m")) {
    SCOPED_TRACE(input);
    const Outcome o = runThroughPipe({"m", "2"}, input, readFile(input));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readOutputs(), clean);
  }
}

// A run with a pipe among its inputs reads them one step at a time: a strict
// one refuses there what it refuses of plain files, with the same message,
// and replaces nothing.
TEST(Faults, AStrictRunThroughAPipeRefusesAsOnFiles) {
  const std::vector<std::string> names = inputNames("m");
  struct Case {
    std::size_t input;  // of names
    std::string from, to;
  };
  const std::vector<Case> cases = {
      {0, "hk layer 1\n", "1.0  2.0\n"},                                            // an array heading of numbers
      {3, "cell,factor,layer\n", "cell,factor,layer\n1,1,1\n"},                      // a repeated row
      {2, "cell,factor,layer\n1,1.0,1\n1,0.5,2\n", "cell,factor,layer\n1,0,1\n1,0,2\n"},  // a total of zero
      {5, "name,row,col,depth,use,pumping\n", "name,row,col,depth,use,pumping\nS_c1l1x,1,1,1,stock,-1.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    TestDir dir;
    ModelInputs inputs = generatedModel(6, 5, 5);
    std::string& text = inputs[c.input];
    ASSERT_TRUE(text.starts_with(c.from)) << text;
    text = c.to + text.substr(c.from.size());
    writeModel("m", inputs);
    ASSERT_EQ(runTool({"m", "2"}).status, 0);
    writeOldOutputs();
    const Outcome onFiles = runTool({"--strict", "m", "2"});
    EXPECT_EQ(onFiles.status, 1);
    EXPECT_TRUE(onFiles.err.ends_with(" (--strict)\n")) << onFiles.err;
    for (const std::size_t pipe : {std::size_t{1}, std::size_t{5}}) {
      const Outcome throughPipe = runThroughPipe({"--strict", "m", "2"}, names[pipe], readFile(names[pipe]));
      EXPECT_EQ(throughPipe.status, 1) << names[pipe];
      EXPECT_EQ(throughPipe.err, onFiles.err) << names[pipe];
      EXPECT_EQ(readOutputs(), kOldOutputs);
    }
  }
}

// A run through a pipe builds whole maps, one table at a time: the failure
// of a well whose key only the other table lists is the same as of files.
TEST(Faults, AMissingKeyThroughAPipeNamesTheOtherTable) {
  TestDir dir;
  ModelInputs inputs = generatedModel(6, 5, 5);
  const std::string row = "2,1,2\n";
  inputs[3].erase(inputs[3].find(row), row.size());  // c2l2, which semi well s_c2l2x (stock) takes
  writeModel("m", inputs);
  const Outcome onFiles = runTool({"m", "2"});
  EXPECT_EQ(onFiles.status, 1);
  EXPECT_NE(onFiles.err.find("but the irrigation allocation table (input-quenrith-rep_well_irr-m.csv) lists it"),
            std::string::npos)
      << onFiles.err;
  const std::string semi = inputNames("m")[5];
  const Outcome throughPipe = runThroughPipe({"m", "2"}, semi, readFile(semi));
  EXPECT_EQ(throughPipe.err, onFiles.err);
}

// An endless device as an input: random bytes fail at the first that is no
// text (no UTF-8, or a NUL), zeros at the first byte, without reading on,
// whichever input it is.
TEST(Faults, EndlessDevicesAsInputs) {
  if (!fs::exists("/dev/urandom") || !fs::exists("/dev/zero")) GTEST_SKIP() << "no such devices here";
  TestDir dir;
  writeModel("m", 6, 5, 5);
  writeOldOutputs();
  const std::vector<std::string> names = inputNames("m");
  fs::remove(names[1]);
  fs::create_symlink("/dev/urandom", names[1]);
  fs::remove(names[4]);
  fs::create_symlink("/dev/zero", names[4]);
  const auto before = snapshot(".");

  const Outcome o = runWithin20Seconds();
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("pumping-multipliers: error: mf6-m-hk2.ref:")) << o.err;
  EXPECT_TRUE(o.err.find("Failed to decode data using encoding 'utf-8'") != std::string::npos ||
              o.err.find("holds a NUL byte") != std::string::npos)
      << o.err;
  EXPECT_EQ(snapshot("."), before);

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TestDir zeroDir;
    writeModel("m", 6, 5, 5);
    writeOldOutputs();
    fs::remove(name);
    fs::create_symlink("/dev/zero", name);
    const auto beforeZeros = snapshot(".");
    const Outcome zeros = runWithin20Seconds();
    EXPECT_EQ(zeros.err, "pumping-multipliers: error: " + name +
                             ":1: the file holds a NUL byte at byte offset 0, which no text does (a file zero-filled "
                             "by a crash?)\n");
    EXPECT_EQ(snapshot("."), beforeZeros);
  }
}

// A file whose size reads 0 but that holds something (a file of /proc) is
// read to its end, as a stream: as a well table, its lines are no wells.
TEST(Faults, AFileWhoseSizeReadsZeroIsReadToItsEnd) {
  if (!fs::exists("/proc/self/status") || fs::file_size("/proc/self/status") != 0) GTEST_SKIP() << "no /proc here";
  TestDir dir;
  writeModel("m", 6, 5, 5);
  writeOldOutputs();
  const std::string table = inputNames("m")[4];
  fs::remove(table);
  fs::create_symlink("/proc/self/status", table);
  const Outcome o = runWithin20Seconds();
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("pumping-multipliers: error: " + table + ":2: ")) << o.err;
  EXPECT_EQ(readOutputs(), kOldOutputs);
}

// A line break in the model name goes into every file name; the report shows
// it escaped and stays one line.
TEST(Faults, ReportIsOneLineWhateverTheModelName) {
  TestDir dir;
  const Outcome o = runTool({"two\nlines\r", "2"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "pumping-multipliers: error: Cannot open file: mf6-two\\nlines\\r-hk1.ref: No such file or "
                   "directory\n");
}

}  // namespace

namespace {

// An array of many values through a pipe, under a limit of address space far
// below what its values would take if kept whole: the tables, which are
// files, say which values are kept, as they do for an array in a file. The
// writer never waits without bound: it opens its end without blocking until
// the run has opened the other, and stops once the run has ended.
TEST(Faults, AnArrayThroughAPipeKeepsOnlyTheValuesTheTablesName) {
  TestDir dir;
  writeModel("m", 6, 5, 5);
  const std::vector<std::string> names = inputNames("m");
  writeFile(names[0], "layer 1\n  1.0  1.0  1.0\n  1.0  1.0  1.0\n");
  const Outputs expected = cleanRunOutputs({"m", "2"});

  // 64 Mi values of five bytes each, 512 MiB as doubles, in blocks of 1024
  // lines of 16.
  std::string block;
  for (int i = 0; i < 1024; ++i) block += "  1.0  1.0  1.0  1.0  1.0  1.0  1.0  1.0  1.0  1.0  1.0  1.0  1.0  1.0  1.0  1.0\n";
  constexpr std::size_t kBlocks = (std::size_t{64} << 20) / (1024 * 16);
  fs::remove(names[0]);
  ASSERT_EQ(::mkfifo(names[0].c_str(), 0644), 0);
  std::atomic<bool> ended{false};
  std::thread writer([&] {
    const int fd = openWriterEnd(names[0], [&] { return ended.load(); });
    if (fd < 0) return;
    bool ok = ::write(fd, "layer 1\n", 8) == 8;
    for (std::size_t b = 0; ok && b < kBlocks; ++b) {
      for (std::size_t done = 0; ok && done < block.size();) {
        const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
        ok = n > 0 || (n < 0 && errno == EINTR);
        if (n > 0) done += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
    takeBrokenPipe();
  });
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const ToolLimits limits{};
#else
  const ToolLimits limits{{{RLIMIT_AS, 384ull << 20}}, false};
#endif
  const LimitedOutcome o = runToolUnder({"m", "2"}, limits);
  ended = true;
  writer.join();
  EXPECT_EQ(o.outcome.status, 0) << o.outcome.err;
  EXPECT_EQ(readOutputs(), expected);
}

}  // namespace
