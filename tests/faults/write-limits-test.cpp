// Runs under a limit of the system: a file-size limit and a directory that
// takes no new file, which fail with a complete report and leave both old
// outputs and nothing else; a low limit on open files, which a run meets by
// holding fewer at once.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "model-fixture.h"
#include "run/run-tool.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

// ulimit -f 0: the first write of the irrigation file fails, and is reported
// as a failure (the tool does not die of SIGXFSZ).
TEST(Faults, FileSizeLimit) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "under ThreadSanitizer, whose signal handling does not keep SIGXFSZ ignored, the signal still ends the run";
#endif
  TestDir dir;
  writeModel("m", 6, 5, 5);
  writeOldOutputs();
  const auto before = snapshot(".");

  const Outcome o = runToolWithLimit({"m", "2"}, RLIMIT_FSIZE, 0);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, std::string("pumping-multipliers: error: ") + kIrrigationFile + ": cannot write: File too large\n");
  EXPECT_EQ(snapshot("."), before);
}

// Writable outputs in a directory that takes no new file: the outputs are
// never rewritten in place, so the run fails and changes neither.
TEST(Faults, ReadOnlyDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may create files in any directory";
  TestDir dir;
  writeModel("m", 6, 5, 5);
  writeOldOutputs();
  const auto before = snapshot(".");
  fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);

  const Outcome o = runTool({"m", "2"});
  fs::permissions(".", fs::perms::owner_all);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, std::string("pumping-multipliers: error: Cannot open file: ") + kIrrigationFile +
                       ": Permission denied (no new file can be made in its directory, which replacing the file "
                       "needs)\n");
  EXPECT_EQ(snapshot("."), before);
}

// ulimit -n with one descriptor to spare: the readers on several threads
// wait for each other's files to close, and the writes name and close one
// temporary before opening the next, so the run succeeds as one reading a
// file at a time would.
TEST(Faults, OneSpareDescriptorIsEnough) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own checks need descriptors (a pipe to probe memory)";
#endif
  TestDir dir;
  writeModel("m", 300, 40, 40);
  const Outputs clean = cleanRunOutputs({"m", "2"});
  for (int run = 0; run < 5; ++run) {
    const Outcome o = runToolWithLimit({"m", "2"}, RLIMIT_NOFILE, 4);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readOutputs(), clean);
  }
}

}  // namespace
