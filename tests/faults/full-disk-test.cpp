// The outputs are written while the file system is full. The model's
// directory is a small tmpfs, mounted in a user and mount namespace of a child
// process (as "unshare -rm" does), and filled with a ballast file; the test is
// skipped where such a namespace cannot be made.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "faults/child-process.h"
#include "model-fixture.h"
#include "run/run-tool.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

constexpr long kPage = 4096;

// Fills the file system of the current directory with "ballast" and then
// frees exactly freePages pages of it again.
bool fillLeaving(long freePages) {
  const int fd = ::open("ballast", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const std::string block(kPage, 'b');
  off_t size = 0;
  for (;;) {
    const ssize_t written = ::write(fd, block.data(), block.size());
    if (written <= 0) break;
    size += written;
  }
  const off_t pages = (size + kPage - 1) / kPage;
  const bool ok = pages >= freePages && ::ftruncate(fd, (pages - freePages) * kPage) == 0;
  ::close(fd);
  return ok;
}

enum ChildExit { kDone = 0, kNoNamespace = 77, kSetupFailed = 78 };

// In the child: mount a tmpfs on mnt, copy the model into it, fill it, then
// keep copies of the directory before and after one run of the tool (outside
// the tmpfs, where the parent can see them) and the run's outcome.
int fullDiskChild(const fs::path& work, long freePages) {
  if (!enterMountNamespace()) return kNoNamespace;
  const fs::path mnt = work / "mnt";
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=128k,mode=0755") != 0) return kNoNamespace;
  std::error_code error;
  fs::copy(work / "model", mnt, fs::copy_options::recursive, error);
  if (error) return kSetupFailed;
  fs::current_path(mnt, error);
  if (error || !fillLeaving(freePages)) return kSetupFailed;
  fs::copy(mnt, work / "before", fs::copy_options::recursive, error);
  if (error) return kSetupFailed;
  const Outcome o = runTool({"m", "2"}, (work / "stdout").string());
  writeFile((work / "status").string(), std::to_string(o.status));
  writeFile((work / "stderr").string(), o.err);
  fs::copy(mnt, work / "after", fs::copy_options::recursive, error);
  return error ? kSetupFailed : kDone;
}

struct FullDiskCase {
  const char* what;
  long freePages;  // pages left free for the outputs
  const char* failedOutput;
};

// What ctest shows beside the test's name.
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.what; }

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, FailsWithNothingLost) {
  const FullDiskCase& c = GetParam();
  TestDir dir;
  fs::create_directories("model");
  fs::create_directories("mnt");
  fs::current_path("model");
  // One page for the new irrigation file, four for the new semi file.
  writeModel("m", 40, 100, 400);
  const Outputs clean = cleanRunOutputs({"m", "2"});
  ASSERT_LE(clean.irrigation.size(), static_cast<std::size_t>(kPage));
  ASSERT_GT(clean.semi.size(), static_cast<std::size_t>(2 * kPage));
  writeOldOutputs();
  fs::current_path(dir.path);

  const int status = exitStatusOfChild([&] { return fullDiskChild(dir.path, c.freePages); });
  ASSERT_NE(status, -1) << "the child did not end by exiting";
  if (status == kNoNamespace) {
    GTEST_SKIP() << "cannot mount a tmpfs here: no user and mount namespace (unshare -rm) for this process";
  }
  ASSERT_EQ(status, kDone) << "setting up the full file system failed";

  const std::string err = readFile("stderr");
  EXPECT_EQ(readFile("status"), "1") << c.what << ": " << err;
  const bool writeFailure = err.find(": cannot write: No space left on device") != std::string::npos ||
                            err.find("Cannot close file: ") != std::string::npos;
  EXPECT_TRUE(writeFailure) << err;
  EXPECT_NE(err.find(c.failedOutput), std::string::npos) << err;
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;

  // Nothing lost: every file as it was, no temporary file added; a new
  // irrigation file that fitted is not put in place when the semi file fails.
  std::map<std::string, std::string> expected = snapshot("before");
  std::map<std::string, std::string> after = snapshot("after");
  EXPECT_TRUE(after["ballast"] == expected["ballast"]) << c.what << ": the ballast file changed";
  expected.erase("ballast");
  after.erase("ballast");
  EXPECT_EQ(after, expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FullDisk,
    ::testing::Values(FullDiskCase{"no room for the irrigation file", 0, kIrrigationFile},
                      FullDiskCase{"room for the irrigation file only", 1, kSemiFile}),
    [](const auto& info) { return std::string(info.param.freePages == 0 ? "NoRoomAtAll" : "RoomForIrrigationOnly"); });

}  // namespace
