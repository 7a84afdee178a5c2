// Many runs of the tool at once in one directory, on three models whose
// outputs differ: afterwards each output file is one complete version written
// by one of the runs, and no temporary file is left.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "faults/fault-model.h"
#include "test-dir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kBinary = fs::absolute(PM_BINARY).string();

// Starts the tool without waiting for it; its error stream goes to errPath.
pid_t startTool(const std::vector<std::string>& args, const std::string& errPath) {
  std::vector<char*> argv{const_cast<char*>(kBinary.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, kBinary.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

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
      runs.push_back(startTool({model, "2"}, err));
      ASSERT_GT(runs.back(), 0);
    }
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    int status = 0;
    ASSERT_EQ(::waitpid(runs[i], &status, 0), runs[i]);
    const std::string errPath = "../" + dir.path.filename().string() + ".stderr-" + std::to_string(i);
    const std::string err = readFile(errPath);
    fs::remove(errPath);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << i << ": " << err;
  }

  EXPECT_EQ(irrigationVersions.count(readFile(kIrrigationOutput)), 1u) << "the irrigation file is no complete version";
  EXPECT_EQ(semiVersions.count(readFile(kSemiOutput)), 1u) << "the semi file is no complete version";
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
  std::set<std::string> expected = inputs;
  expected.insert(kIrrigationOutput);
  expected.insert(kSemiOutput);
  EXPECT_EQ(names, expected) << "files other than the inputs and the two outputs are left";
}

}  // namespace
