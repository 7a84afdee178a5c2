#include "platform/file-write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/error.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

std::size_t entriesIn(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(WriteTextFile, CreatesAndReplacesWholly) {
  TestDir dir;
  writeTextFile("out.dat", "single point\n");
  EXPECT_EQ(readFile("out.dat"), "single point\n");
  writeFile("out.dat", std::string(10000, 'x') + "\r\n");
  writeTextFile("out.dat", "a\nb\n");
  EXPECT_EQ(readFile("out.dat"), "a\nb\n");
  writeTextFile("out.dat", "");
  EXPECT_EQ(readFile("out.dat"), "");
  EXPECT_EQ(entriesIn("."), 1u) << "a temporary file was left behind";
}

TEST(WriteTextFile, KeepsPermissionBits) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no POSIX permission bits";
#endif
  TestDir dir;
  writeFile("out.dat", "old");
  fs::permissions("out.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  writeTextFile("out.dat", "new");
  EXPECT_EQ(readFile("out.dat"), "new");
  EXPECT_EQ(fs::status("out.dat").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(WriteTextFile, FollowsSymbolicLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
  TestDir dir;
  fs::create_directory("real");
  writeFile("real/target.dat", "old content");
  fs::create_symlink("real/target.dat", "hop.dat");
  fs::create_symlink("hop.dat", "out.dat");
  writeTextFile("out.dat", "new\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("out.dat")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("hop.dat")));
  EXPECT_EQ(readFile("real/target.dat"), "new\n");
  EXPECT_EQ(entriesIn("real"), 1u);

  // A link to a file not there yet creates the target.
  fs::create_symlink("real/fresh.dat", "dangling.dat");
  writeTextFile("dangling.dat", "x\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("dangling.dat")));
  EXPECT_EQ(readFile("real/fresh.dat"), "x\n");
}

TEST(WriteTextFile, WritesDevicesDirectly) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/null";
#endif
  EXPECT_NO_THROW(writeTextFile("/dev/null", "single point\n"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(WriteTextFile, FailureLeavesNothingBehind) {
  TestDir dir;
  EXPECT_EQ(failureOf([] { writeTextFile("no-such-dir/out.dat", "x"); }),
            "Cannot open file: no-such-dir/out.dat: No such file or directory");
  // A directory in the file's place cannot be replaced by a file.
  fs::create_directory("out.dat");
  writeFile("out.dat/inside", "kept");
  EXPECT_THROW(writeTextFile("out.dat", "x"), Error);
  EXPECT_EQ(readFile("out.dat/inside"), "kept");
  EXPECT_EQ(entriesIn("."), 1u);
}

}  // namespace

namespace {

TEST(WriteTextFile, WritableFileInALockedDirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits and user ids";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root may create files in any directory";
  TestDir dir;
  fs::create_directory("locked");
  writeFile("locked/out.dat", "old content, longer\n");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  writeTextFile("locked/out.dat", "new\n");
  EXPECT_EQ(readFile("locked/out.dat"), "new\n");
  fs::permissions("locked", fs::perms::owner_all);
  EXPECT_EQ(entriesIn("locked"), 1u);
#endif
}

}  // namespace
