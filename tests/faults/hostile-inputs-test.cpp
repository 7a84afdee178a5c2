// Inputs that are not plain files: named pipes, endless devices, and model
// names holding line breaks. A pipe is opened only once everything the run
// reads before it has succeeded, so it never hides an earlier failure or
// keeps a failing run waiting; an endless input fails at its first bad byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

// Every input in turn given through a named pipe that a writer fills: the
// run waits for it as reading a pipe does and writes what plain files give.
TEST(Faults, InputsThroughPipesGiveTheSameOutputs) {
  TestDir dir;
  writeModel("m", 40, 30, 30);
  const Outputs clean = cleanRunOutputs({"m", "2"});
  for (const std::string& input : inputNames("m")) {
    SCOPED_TRACE(input);
    const std::string content = readFile(input);
    fs::remove(input);
    ASSERT_EQ(::mkfifo(input.c_str(), 0644), 0);
    const std::string errPath = fs::current_path().string() + ".stderr";
    const pid_t pid = startTool({"m", "2"}, "/dev/null", errPath);
    ASSERT_GT(pid, 0);
    std::thread writer([&] {
      const int fd = ::open(input.c_str(), O_WRONLY);  // waits for the run to open its end
      if (fd < 0) return;
      for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    const LimitedOutcome ended = finishTool(pid, std::chrono::seconds(20), "/dev/null", errPath);
    const Outcome& o = ended.outcome;
    if (o.status == -1) {
      // The run never opened the pipe: let the writer go.
      const int fd = ::open(input.c_str(), O_RDONLY | O_NONBLOCK);
      writer.join();
      if (fd >= 0) ::close(fd);
    } else {
      writer.join();
    }
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readOutputs(), clean);
    fs::remove(input);
    writeFile(input, content);
  }
}

// An endless device as an input: random bytes fail at the first that is no
// UTF-8, without reading on; zeros, which are valid text of no end, fail when
// memory runs out only if nothing earlier fails first, and it does here.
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
  EXPECT_NE(o.err.find("Failed to decode data using encoding 'utf-8'"), std::string::npos) << o.err;
  EXPECT_EQ(snapshot("."), before);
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
