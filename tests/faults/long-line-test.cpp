// Conductivity arrays written as one very long line: sizes and positions past
// what 32 bits hold are neither cut nor wrapped. The values of a long line
// give the same outputs as the same values one per line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model-fixture.h"
#include "run/run-tool.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

// Allocation and well tables of a two-layer model that use the given cells.
void writeTables(const std::vector<std::size_t>& cells) {
  std::string allocation = "cell,factor,layer\n";
  std::string wells = "name,row,col,depth,use,pumping\n";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string cell = std::to_string(cells[i]);
    allocation += cell + ",1.0,1\n" + cell + ",0.25,2\n";
    wells += "w_c" + cell + "l1_,1,1,1,irrigation," + std::to_string(10.0 * static_cast<double>(i + 1)) + "\n";
    wells += "w_c" + cell + "l2_,1,1,1,stock," + std::to_string(-3.0 * static_cast<double>(i + 1)) + "\n";
  }
  const std::vector<std::string> names = inputNames("m");
  writeFile(names[2], allocation);
  writeFile(names[3], allocation);
  writeFile(names[4], wells);
  writeFile(names[5], wells);
}

// Layer values that differ from cell to cell, as array text with the given
// separator between values.
std::string arrayText(std::size_t cells, double scale, const char* separator) {
  std::string text = "heading of a long array\n";
  text.reserve(cells * 12);
  for (std::size_t c = 1; c <= cells; ++c) {
    text += std::to_string(scale * static_cast<double>(c % 1009 + 1));
    text += c == cells ? "\n" : separator;
  }
  return text;
}

TEST(Faults, ConductivityLineOfSeveralMegabytes) {
  constexpr std::size_t kCells = 1000000;
  TestDir dir;
  writeTables({1, 2, kCells / 2, kCells - 1, kCells});
  const std::vector<std::string> names = inputNames("m");
  writeFile(names[0], arrayText(kCells, 0.5, "\n"));
  writeFile(names[1], arrayText(kCells, 0.125, "\n"));
  const Outputs onePerLine = cleanRunOutputs({"m", "2"});

  writeFile(names[0], arrayText(kCells, 0.5, "  "));
  writeFile(names[1], arrayText(kCells, 0.125, "   "));
  ASSERT_GT(fs::file_size(names[0]), 8u << 20);
  const Outcome o = runTool({"m", "2"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(readOutputs(), onePerLine);

  // One bad value after the last: the report counts all values before it.
  std::string text = arrayText(kCells, 0.125, "  ");
  text.insert(text.size() - 1, "  x");
  writeFile(names[1], text);
  const Outputs before = readOutputs();
  const Outcome failed = runTool({"m", "2"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "pumping-multipliers: error: " + names[1] + ":2: value " + std::to_string(kCells + 1) +
                            ": Invalid double: \"x\"\n");
  EXPECT_EQ(readOutputs(), before);
}

std::uint64_t availableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return 0;
}

bool writeAll(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// A line of more than 2^31 bytes: two values with 2^31 tabs between them (a
// tab is white space inside a value, never a separator), so that the file is
// big but holds little. The file is removed with the test directory.
TEST(Faults, ConductivityLineOfMoreThanTwoGigabytes) {
  constexpr std::uint64_t kTabs = std::uint64_t{1} << 31;
  TestDir dir;
  struct statvfs disk {};
  ASSERT_EQ(::statvfs(".", &disk), 0);
  const std::uint64_t freeBytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
  if (freeBytes < kTabs + (std::uint64_t{2} << 30)) {
    GTEST_SKIP() << "needs 4 GiB free in " << dir.path << " for a file of 2 GiB, has " << (freeBytes >> 20) << " MiB";
  }
  if (availableMemory() < (std::uint64_t{8} << 30)) {
    GTEST_SKIP() << "needs 8 GiB of available memory to read a file of 2 GiB, has " << (availableMemory() >> 20)
                 << " MiB";
  }

  writeTables({1, 2});
  const std::vector<std::string> names = inputNames("m");
  writeFile(names[0], "layer 1\n1.5  2.5\n");
  writeFile(names[1], "layer 2\n3.0  4.0\n");
  const Outputs shortLine = cleanRunOutputs({"m", "2"});

  const std::string head = "layer 1\n1.5  ";
  {
    const int fd = ::open(names[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string tabs(std::size_t{1} << 20, '\t');
    bool ok = writeAll(fd, head);
    for (std::uint64_t written = 0; ok && written < kTabs; written += tabs.size()) ok = writeAll(fd, tabs);
    ok = ok && writeAll(fd, "2.5\n");
    ASSERT_EQ(::close(fd), 0);
    ASSERT_TRUE(ok) << "cannot write the big file";
  }
  ASSERT_GT(fs::file_size(names[0]), kTabs);
  const Outcome o = runTool({"m", "2"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(readOutputs(), shortLine);

  // A byte that is no UTF-8, past 2^31: its offset is reported exactly.
  const std::uint64_t offset = head.size() + kTabs - 7;
  {
    const int fd = ::open(names[0].c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "\xFF", 1, static_cast<off_t>(offset)), 1);
    ASSERT_EQ(::close(fd), 0);
  }
  const Outcome failed = runTool({"m", "2"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "pumping-multipliers: error: " + names[0] +
                            ":2: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset " +
                            std::to_string(offset) + "\n");
  EXPECT_EQ(readOutputs(), shortLine);
}

}  // namespace
