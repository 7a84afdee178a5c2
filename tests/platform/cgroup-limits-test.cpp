/*
 * Lays small made-up file trees under a directory named root and checks the cores and bytes of
 * memory that readCgroupLimits finds there. A table row holds the text of the two /proc/self
 * files, the cgroup files to write and the two results expected. For each row the loop enters a
 * new TestDir, writes everything and only then reads the limits, so that no row sees another's
 * files. The second test keeps a cgroup file that would limit the cores and withholds one or both
 * of the /proc files.
 */
#include "platform/cgroup-limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test-dir.h"

namespace {

// The 64-bit operand matters: 3 * GiB is 3221225472, more than a 32-bit int holds.
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
// The memory result where no limit applies; for cores the same is said by 0.
constexpr std::uint64_t kNone = UINT64_MAX;

// Mount lines as the kernel writes them, with optional fields before the "-".
const std::string kV2Mount =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
// The tmpfs line is no hierarchy, only the directory the others are mounted in. Each cgroup line
// names its controllers in the last options, and cpu and memory have separate mount points, so
// their paths are resolved separately.
const std::string kV1Mounts =
    "25 21 0:22 / /sys/fs/cgroup ro,nosuid shared:9 - tmpfs tmpfs ro,mode=755\n"
    "33 25 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid,relatime shared:16 - cgroup cgroup rw,cpu,cpuacct\n"
    "34 25 0:30 / /sys/fs/cgroup/memory rw,nosuid,relatime shared:17 - cgroup cgroup rw,memory\n";

// One row: what the made-up system holds and what must be read from it.
struct Tree {
  const char* what;
  std::string cgroup, mountinfo;
  // Path and text of each cgroup file; the paths have no leading slash, because the loop puts
  // "root/" before them.
  std::vector<std::pair<std::string, std::string>> files;  // under the root
  // Quota over period, rounded up to whole cores; 0 where there is no quota.
  std::size_t cores;
  // In bytes, or kNone.
  std::uint64_t memory;
};

// Each case a made-up system: the process's /proc/self files and the cgroup
// files of the hierarchies they name, read from a root of its own.
TEST(CgroupLimits, FromMadeUpTrees) {
  // These prefixes must stay the mount points of the mount lines above, less the leading slash. If
  // they drifted apart the files would not be found, and the rows that expect 0 and kNone would
  // pass without testing anything.
  const std::string v2 = "sys/fs/cgroup";
  const std::string cpu = "sys/fs/cgroup/cpu,cpuacct", memory = "sys/fs/cgroup/memory";
  // The smallest limit from the process's cgroup up to the mount's root counts. In the slurm row,
  // quotas of 8 and 3 cores and a max give 3, and limits of 8, 2 and 4 GiB give 2 GiB. Quotas
  // compare only after division by their periods: 100000 of 50000 is 2 cores, less than 600000 of
  // 100000. Where a mount's root is /docker/f00d, that part is cut from the cgroup's path, so
  // /docker/f00d/inner is read at inner below the mount point; the 3-core files at the uncut path
  // must not be used.
  const Tree trees[] = {
      {"v2: two cores, a GiB",
       "0::/batch/job\n",
       kV2Mount,
       {{v2 + "/batch/job/cpu.max", "200000 100000\n"}, {v2 + "/batch/job/memory.max", "1073741824\n"}},
       2,
       GiB},
      {"v2: max is none", "0::/batch/job\n", kV2Mount,
       {{v2 + "/batch/job/cpu.max", "max 100000\n"}, {v2 + "/batch/job/memory.max", "max\n"}}, 0, kNone},
      {"v2: a part of a core is a whole one", "0::/a\n", kV2Mount, {{v2 + "/a/cpu.max", "150000 100000\n"}}, 2,
       kNone},
      {"v2: less than a core is one", "0::/a\n", kV2Mount, {{v2 + "/a/cpu.max", "20000 100000\n"}}, 1, kNone},
      {"v2: a parent's smaller quota and limit hold for the child",
       "0::/slurm/uid_7/job_9/step_0\n",
       kV2Mount,
       {{v2 + "/slurm/uid_7/job_9/step_0/cpu.max", "800000 100000\n"},
        {v2 + "/slurm/uid_7/job_9/cpu.max", "300000 100000\n"},
        {v2 + "/slurm/uid_7/cpu.max", "max 100000\n"},
        {v2 + "/slurm/uid_7/job_9/step_0/memory.max", "8589934592\n"},
        {v2 + "/slurm/memory.max", "2147483648\n"},
        {v2 + "/memory.max", "4294967296\n"}},
       3,
       2 * GiB},
      {"v2: the child's smaller quota wins over its parent's", "0::/p/c\n", kV2Mount,
       {{v2 + "/p/c/cpu.max", "100000 50000\n"}, {v2 + "/p/cpu.max", "600000 100000\n"}}, 2, kNone},
      {"v2: in a container the cgroup is the mount's root", "0::/\n",
       "1200 1100 0:27 / /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw\n",
       {{v2 + "/cpu.max", "400000 100000\n"}, {v2 + "/memory.max", "536870912\n"}}, 4, GiB / 2},
      {"v1: quota and period, a memory limit",
       "12:memory:/slurm/job_3\n4:cpu,cpuacct:/slurm/job_3\n1:name=systemd:/user.slice\n",
       kV1Mounts,
       {{cpu + "/slurm/job_3/cpu.cfs_quota_us", "250000\n"},
        {cpu + "/slurm/job_3/cpu.cfs_period_us", "100000\n"},
        {memory + "/slurm/job_3/memory.limit_in_bytes", "3221225472\n"}},
       3,
       3 * GiB},
      {"v1: -1 and the largest page count are none", "12:memory:/j\n4:cpu,cpuacct:/j\n", kV1Mounts,
       {{cpu + "/j/cpu.cfs_quota_us", "-1\n"},
        {cpu + "/j/cpu.cfs_period_us", "100000\n"},
        {memory + "/j/memory.limit_in_bytes", "9223372036854771712\n"}},
       0, kNone},
      {"v1: a parent's quota and limit", "12:memory:/a/b\n4:cpu,cpuacct:/a/b\n", kV1Mounts,
       {{cpu + "/a/b/cpu.cfs_quota_us", "-1\n"},
        {cpu + "/a/cpu.cfs_quota_us", "100000\n"},
        {cpu + "/a/cpu.cfs_period_us", "100000\n"},
        {memory + "/memory.limit_in_bytes", "1073741824\n"}},
       1, GiB},
      {"v1: a container's cgroup is the mount's root", "4:cpu,cpuacct:/docker/f00d\n",
       "40 30 0:31 /docker/f00d /sys/fs/cgroup/cpu,cpuacct ro - cgroup cgroup rw,cpu,cpuacct\n",
       {{cpu + "/cpu.cfs_quota_us", "150000\n"}, {cpu + "/cpu.cfs_period_us", "100000\n"}}, 2, kNone},
      {"v1: below a container's root, with a smaller quota than the root's", "4:cpu,cpuacct:/docker/f00d/inner\n",
       "40 30 0:31 /docker/f00d /sys/fs/cgroup/cpu,cpuacct ro - cgroup cgroup rw,cpu,cpuacct\n",
       {{cpu + "/inner/cpu.cfs_quota_us", "100000\n"},
        {cpu + "/inner/cpu.cfs_period_us", "100000\n"},
        {cpu + "/docker/f00d/inner/cpu.cfs_quota_us", "300000\n"},
        {cpu + "/docker/f00d/inner/cpu.cfs_period_us", "100000\n"},
        {cpu + "/cpu.cfs_quota_us", "200000\n"},
        {cpu + "/cpu.cfs_period_us", "100000\n"}},
       1, kNone},
      {"v1: below a container's root, with the root's smaller quota", "4:cpu,cpuacct:/docker/f00d/inner\n",
       "40 30 0:31 /docker/f00d /sys/fs/cgroup/cpu,cpuacct ro - cgroup cgroup rw,cpu,cpuacct\n",
       {{cpu + "/inner/cpu.cfs_quota_us", "900000\n"},
        {cpu + "/inner/cpu.cfs_period_us", "100000\n"},
        {cpu + "/cpu.cfs_quota_us", "200000\n"},
        {cpu + "/cpu.cfs_period_us", "100000\n"}},
       2, kNone},
      {"v1: the path / seen from the container, its own cgroup as the mount's root", "4:cpu,cpuacct:/\n",
       "40 30 0:31 /docker/f00d /sys/fs/cgroup/cpu,cpuacct ro - cgroup cgroup rw,cpu,cpuacct\n",
       {{cpu + "/cpu.cfs_quota_us", "100000\n"}, {cpu + "/cpu.cfs_period_us", "100000\n"}}, 1, kNone},
      {"v1: cpuacct alone is not cpu", "3:cpuacct:/\n",
       "38 36 0:34 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct\n",
       {{"sys/fs/cgroup/cpuacct/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/cpuacct/cpu.cfs_period_us", "100000\n"}},
       0, kNone},
      {"both versions: the smaller of each", "4:cpu,cpuacct:/\n0::/\n", kV1Mounts + kV2Mount,
       {{cpu + "/cpu.cfs_quota_us", "500000\n"},
        {cpu + "/cpu.cfs_period_us", "100000\n"},
        {v2 + "/cpu.max", "300000 100000\n"},
        {v2 + "/memory.max", "1073741824\n"}},
       3, GiB},
      {"a mount point with a space, as mountinfo writes it", "0::/j\n",
       "30 23 0:26 / /cg\\040two rw - cgroup2 cgroup2 rw\n", {{"cg two/j/cpu.max", "100000 100000\n"}}, 1, kNone},
      {"no cgroup files", "0::/batch/job\n", kV2Mount, {}, 0, kNone},
      {"no cgroup mounted", "0::/batch/job\n", "25 21 0:22 / /tmp rw - tmpfs tmpfs rw\n",
       {{v2 + "/batch/job/cpu.max", "100000 100000\n"}}, 0, kNone},
      {"no line for the hierarchy", "4:memory:/x\n", kV2Mount, {{v2 + "/x/cpu.max", "100000 100000\n"}}, 0, kNone},
      {"odd contents", "0::/a\n", kV2Mount,
       {{v2 + "/a/cpu.max", "fast\n"},
        {v2 + "/a/memory.max", "-5\n"},
        {v2 + "/cpu.max", "100000 0\n"},
        {v2 + "/memory.max", "12 GB\n"}},
       0, kNone},
      {"an empty mountinfo", "0::/a\n", "", {{v2 + "/a/cpu.max", "100000 100000\n"}}, 0, kNone},
  };
  for (const Tree& tree : trees) {
    // The relative paths below lie in this directory, so it must live until the limits are read. A
    // new one for each row keeps a parent's cpu.max of an earlier row from limiting a later one.
    TestDir dir;
    namespace fs = std::filesystem;
    fs::create_directories("root/proc/self");
    writeFile("root/proc/self/cgroup", tree.cgroup);
    writeFile("root/proc/self/mountinfo", tree.mountinfo);
    for (const auto& [path, text] : tree.files) {
      // The depth differs from row to row, so the directories are made from the file's own path.
      fs::create_directories(fs::path("root/" + path).parent_path());
      writeFile("root/" + path, text);
    }
    // The root stands in for "/": mount points such as /sys/fs/cgroup are looked up below it, not
    // on the machine running the test.
    const CgroupLimits limits = readCgroupLimits("root");
    // EXPECT rather than ASSERT, so that a wrong row still reports both values and the rows after
    // it run.
    EXPECT_EQ(limits.cores, tree.cores) << tree.what;
    EXPECT_EQ(limits.memory, tree.memory) << tree.what;
  }
}

// Without the /proc files (not Linux, or /proc not mounted) nothing is
// limited, whatever cgroup files there are.
TEST(CgroupLimits, NothingWithoutTheProcessFiles) {
  TestDir dir;
  std::filesystem::create_directories("root/sys/fs/cgroup");
  // A quota of one core, which would show as 1 if it were read.
  writeFile("root/sys/fs/cgroup/cpu.max", "100000 100000\n");
  // The one /proc file present in each pass; the empty string stands for neither.
  for (const char* only : {"cgroup", "mountinfo", ""}) {
    // Clears the file of the pass before, or the second pass would have both files and find the
    // quota.
    std::filesystem::remove_all("root/proc");
    std::filesystem::create_directories("root/proc/self");
    // The first letter picks the contents: a valid cgroup line or a valid mount line, so that only
    // the absence of the other file can explain the result.
    if (*only != '\0') writeFile(std::string("root/proc/self/") + only, only[0] == 'c' ? "0::/\n" : kV2Mount);
    // With a slash at the end, unlike the test above: both spellings of the root are accepted.
    const CgroupLimits limits = readCgroupLimits("root/");
    EXPECT_EQ(limits.cores, 0u) << only;
    EXPECT_EQ(limits.memory, kNone) << only;
  }
}

}  // namespace
