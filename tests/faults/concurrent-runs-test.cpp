// Many runs of the tool at once in one directory, on three models whose
// outputs differ: afterwards each output file is one complete version written
// by one of the runs, and no temporary file is left.

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "model-fixture.h"
#include "run/run-tool.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

TEST(Faults, ConcurrentRunsInOneDirectory) {
  const std::vector<std::string> models = {"a", "b", "c"};
  constexpr int kRunsPerModel = 8;
  TestDir dir;
  std::set<std::string> irrigationVersions, semiVersions, inputs;
  for (std::size_t m = 0; m < models.size(); ++m) {
    // Outputs of some hundred kilobytes, so that the writes of the runs overlap.
    writeModel(models[m], 500, 4000, 4000, 1.0 + static_cast<double>(m));
    const Outputs clean = cleanRunOutputs({models[m], "2"});
    irrigationVersions.insert(clean.irrigation);
    semiVersions.insert(clean.semi);
    for (const std::string& name : inputNames(models[m])) inputs.insert(name);
  }
  ASSERT_EQ(irrigationVersions.size(), models.size());
  ASSERT_EQ(semiVersions.size(), models.size());
  writeOldOutputs();

  std::vector<pid_t> runs;
  for (int round = 0; round < kRunsPerModel; ++round) {
    for (const std::string& model : models) {
      const std::string err = "../" + dir.path.filename().string() + ".stderr-" + std::to_string(runs.size());
      runs.push_back(startTool({model, "2"}, "/dev/null", err));
      ASSERT_GT(runs.back(), 0);
    }
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string errPath = "../" + dir.path.filename().string() + ".stderr-" + std::to_string(i);
    const LimitedOutcome o = finishTool(runs[i], std::chrono::minutes(5), "/dev/null", errPath);
    ASSERT_FALSE(o.killed) << "run " << i << " still ran after five minutes";
    EXPECT_EQ(o.outcome.status, 0) << "run " << i << ": " << o.outcome.err;
  }

  EXPECT_EQ(irrigationVersions.count(readFile(kIrrigationFile)), 1u) << "the irrigation file is no complete version";
  EXPECT_EQ(semiVersions.count(readFile(kSemiFile)), 1u) << "the semi file is no complete version";
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
  std::set<std::string> expected = inputs;
  expected.insert(kIrrigationFile);
  expected.insert(kSemiFile);
  EXPECT_EQ(names, expected) << "files other than the inputs and the two outputs are left";
}

}  // namespace
