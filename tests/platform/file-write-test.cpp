#include "platform/file-write.h"

#include <gtest/gtest.h>

#include "platform/features.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include "faults/refused-calls.h"
#include "platform/error.h"
#include "platform/write-test-helpers.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

void writeOne(const std::string& path, std::string_view text) { writeTextFiles({{path, text}}); }

TEST(WriteTextFile, CreatesAndReplacesWholly) {
  TestDir dir;
  writeOne("out.dat", "single point\n");
  EXPECT_EQ(readFile("out.dat"), "single point\n");
  writeFile("out.dat", std::string(10000, 'x') + "\r\n");
  writeOne("out.dat", "a\nb\n");
  EXPECT_EQ(readFile("out.dat"), "a\nb\n");
  writeOne("out.dat", "");
  EXPECT_EQ(readFile("out.dat"), "");
  EXPECT_EQ(entriesIn("."), std::set<std::string>{"out.dat"}) << "a temporary file was left behind";
}

TEST(WriteTextFile, WritesSeveralFilesInOneCall) {
  TestDir dir;
  fs::create_directory("sub");
  writeFile("a.dat", "old a\n");
  writeTextFiles({{"a.dat", "new a\n"}, {"sub/b.dat", "new b\n"}, {"c.dat", ""}});
  EXPECT_EQ(readFile("a.dat"), "new a\n");
  EXPECT_EQ(readFile("sub/b.dat"), "new b\n");
  EXPECT_EQ(readFile("c.dat"), "");
  EXPECT_EQ(entriesIn("."), (std::set<std::string>{"a.dat", "c.dat", "sub"}));
  EXPECT_EQ(entriesIn("sub"), std::set<std::string>{"b.dat"});
}

TEST(WriteTextFile, KeepsPermissionBits) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no POSIX permission bits";
#endif
  TestDir dir;
  writeFile("out.dat", "old");
  fs::permissions("out.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  writeOne("out.dat", "new");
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
  writeOne("out.dat", "new\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("out.dat")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("hop.dat")));
  EXPECT_EQ(readFile("real/target.dat"), "new\n");
  EXPECT_EQ(entriesIn("real").size(), 1u);

  // A link to a file not there yet creates the target.
  fs::create_symlink("real/fresh.dat", "dangling.dat");
  writeOne("dangling.dat", "x\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("dangling.dat")));
  EXPECT_EQ(readFile("real/fresh.dat"), "x\n");
}

// Devices and named pipes are written through themselves, after every
// regular file of the call is ready.
TEST(WriteTextFile, WritesDevicesAndPipesDirectly) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/null and no named pipes";
#else
  TestDir dir;
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  // The reader is there before the write, which then neither blocks nor
  // overfills the pipe with this little text.
  const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string failure = failureOf(
      [] { writeTextFiles({{"/dev/null", "single point\n"}, {"pipe", "through the pipe\n"}, {"out.dat", "file\n"}}); });
  std::string received;
  char buffer[256];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
  ::close(reader);
  EXPECT_EQ(failure, "no failure");
  EXPECT_EQ(received, "through the pipe\n");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_EQ(readFile("out.dat"), "file\n");
  EXPECT_EQ(entriesIn("."), (std::set<std::string>{"out.dat", "pipe"}));
#endif
}

TEST(WriteTextFile, FailureLeavesNothingBehind) {
  TestDir dir;
  EXPECT_EQ(failureOf([] { writeOne("no-such-dir/out.dat", "x"); }),
            "Cannot open file: no-such-dir/out.dat: No such file or directory");
  // A directory in the file's place cannot be replaced by a file.
  fs::create_directory("out.dat");
  writeFile("out.dat/inside", "kept");
  EXPECT_THROW(writeOne("out.dat", "x"), Error);
  EXPECT_EQ(readFile("out.dat/inside"), "kept");
  EXPECT_EQ(entriesIn("."), std::set<std::string>{"out.dat"});
}

// A second file that cannot be written stops the call before the first one is
// replaced: the first keeps its old bytes (or stays missing), and no new file
// is left in any directory, be it unnamed or already under its hidden name.
// The failure is the second file's.
TEST(WriteTextFile, ASecondFileFailingLeavesTheFirstAsItWas) {
  struct Case {
    const char* what;
    bool permissionBits;  // depends on them: not for root
    void (*setUp)();
    std::string second;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"a directory", false, [] { fs::create_directory("second"); }, "second",
       "Cannot open file: second: Is a directory"},
      {"a missing directory", false, [] {}, "no-such-dir/second", "Cannot open file: no-such-dir/second: No such file or directory"},
      {"a read-only file", true,
       [] {
         writeFile("second", "old second\n");
         fs::permissions("second", fs::perms::owner_read | fs::perms::group_read);
       },
       "second", "Cannot open file: second: Permission denied"},
      {"a directory that takes no new file", true,
       [] {
         fs::create_directory("locked");
         writeFile("locked/second", "old second\n");
         fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
       },
       "locked/second",
       "Cannot open file: locked/second: Permission denied (no new file can be made in its directory, which "
       "replacing the file needs)"},
  };
  const bool root =
#ifdef _WIN32
      false;
#else
      ::geteuid() == 0;
#endif
  const std::string oldFirst = std::string(5000, 'o') + "\n";
  for (const Case& c : cases) {
    if (c.permissionBits && root) continue;  // root may write anything
#ifdef _WIN32
    if (c.permissionBits) continue;
#endif
    for (const bool firstExists : {true, false}) {
      for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + (firstExists ? ", first file present" : ", first file missing") +
                     (unnamed ? ", unnamed new files" : ", named new files"));
        TestDir dir;
        c.setUp();
        if (firstExists) writeFile("first.dat", oldFirst);
        fs::create_directory("sub");
        if (firstExists) writeFile("sub/first.dat", oldFirst);
        const auto before = entriesIn(".");

        const std::string failure = failureOf([&] {
          writeTextFiles({{"first.dat", "new"}, {"sub/first.dat", "new"}, {c.second, "new"}}, {unnamed, true});
        });
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(entriesIn("."), before);
        EXPECT_EQ(entriesIn("sub").size(), firstExists ? 1u : 0u);
        if (firstExists) {
          EXPECT_EQ(readFile("first.dat"), oldFirst);
          EXPECT_EQ(readFile("sub/first.dat"), oldFirst);
        }
        if (fs::is_regular_file(c.second)) {
          EXPECT_EQ(readFile(c.second), "old second\n");
        }
        if (fs::exists("locked")) {
          fs::permissions("locked", fs::perms::owner_all);
          EXPECT_EQ(entriesIn("locked"), std::set<std::string>{"second"});
        }
      }
    }
  }
}

// The file itself must be writable: replacing it would need only the
// directory's permission, but a read-only output is refused, and unchanged.
TEST(WriteTextFile, ReadOnlyFileIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits and user ids";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TestDir dir;
  writeFile("out.dat", "old\n");
  fs::permissions("out.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(failureOf([] { writeOne("out.dat", "new\n"); }), "Cannot open file: out.dat: Permission denied");
  EXPECT_EQ(readFile("out.dat"), "old\n");
  EXPECT_EQ(fs::status("out.dat").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(entriesIn("."), std::set<std::string>{"out.dat"});
#endif
}

// As a plain write would, root replaces a read-only file; it stays read-only.
TEST(WriteTextFile, RootReplacesAReadOnlyFile) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits and user ids";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "only root may write a read-only file";
  TestDir dir;
  writeFile("out.dat", "old\n");
  fs::permissions("out.dat", fs::perms::owner_read);
  writeOne("out.dat", "new\n");
  EXPECT_EQ(readFile("out.dat"), "new\n");
  EXPECT_EQ(fs::status("out.dat").permissions() & fs::perms::all, fs::perms::owner_read);
#endif
}

// The old file is never rewritten in place: a directory that refuses new
// files fails the write, and the file keeps its content.
TEST(WriteTextFile, WritableFileInALockedDirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits and user ids";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root may create files in any directory";
  TestDir dir;
  fs::create_directory("locked");
  writeFile("locked/out.dat", "old content, longer\n");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(failureOf([] { writeOne("locked/out.dat", "new\n"); }),
            "Cannot open file: locked/out.dat: Permission denied (no new file can be made in its directory, which "
            "replacing the file needs)");
  EXPECT_EQ(readFile("locked/out.dat"), "old content, longer\n");
  fs::permissions("locked", fs::perms::owner_all);
  EXPECT_EQ(entriesIn("locked"), std::set<std::string>{"out.dat"});
#endif
}

// Files that carry the names of new files (".NAME.tmp-PID-N") belong to
// someone else: they are skipped and left alone.
TEST(WriteTextFile, LeavesFilesNamedLikeItsOwnAlone) {
  TestDir dir;
  writeFile("out.dat", "old\n");
  const std::string prefix = ".out.dat.tmp-" + std::to_string(::getpid()) + "-";
  std::set<std::string> expected{"out.dat"};
  for (int n = 0; n < 3; ++n) {
    writeFile(prefix + std::to_string(n), "not ours " + std::to_string(n));
    expected.insert(prefix + std::to_string(n));
  }
  // Twice in one call: the second new file skips the name the first holds.
  writeTextFiles({{"out.dat", "new\n"}, {"out.dat", "newer\n"}});
  EXPECT_EQ(readFile("out.dat"), "newer\n");
  for (int n = 0; n < 3; ++n) EXPECT_EQ(readFile(prefix + std::to_string(n)), "not ours " + std::to_string(n));
  EXPECT_EQ(entriesIn("."), expected);
}

// With room for a single descriptor more, a call of several files frees the
// descriptor of each unnamed new file before it opens the next one.
TEST(WriteTextFile, NeedsOneDescriptorAtATime) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX resource limits";
#else
  TestDir dir;
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) writeFile(name, "old\n");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The lowest free descriptor is the only one below the limit.
    const int probe = ::open("/dev/null", O_RDONLY);
    if (probe < 0) ::_exit(2);
    ::close(probe);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    limit.rlim_cur = static_cast<rlim_t>(probe) + 1;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    try {
      writeTextFiles({{"a.dat", "new a\n"}, {"b.dat", "new b\n"}, {"c.dat", "new c\n"}});
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 2) << "cannot set the open-files limit";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write failed at the open-files limit";
  EXPECT_EQ(readFile("a.dat"), "new a\n");
  EXPECT_EQ(readFile("b.dat"), "new b\n");
  EXPECT_EQ(readFile("c.dat"), "new c\n");
  EXPECT_EQ(entriesIn("."), (std::set<std::string>{"a.dat", "b.dat", "c.dat"}));
#endif
}

// A call closes only what it opened: the caller's descriptors (here the
// lowest, standard input) stay open, whether the call succeeds or fails.
TEST(WriteTextFile, LeavesTheCallersDescriptorsOpen) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX descriptors";
#else
  TestDir dir;
  if (::fcntl(0, F_GETFD) == -1) {
    ASSERT_EQ(::open("/dev/null", O_RDONLY), 0);
  }
  writeTextFiles({{"new.dat", "new\n"}, {"/dev/null", "x"}});
  EXPECT_NE(::fcntl(0, F_GETFD), -1) << "a successful call closed descriptor 0";
  EXPECT_THROW(writeTextFiles({{"other.dat", "x"}, {"no-such-dir/x.dat", "x"}}), Error);
  EXPECT_NE(::fcntl(0, F_GETFD), -1) << "a failing call closed descriptor 0";
#endif
}

}  // namespace

namespace {

// What the system refuses in a child process (see faults/refused-calls.h):
// hard links, and renameat2 with these flags. Where it refuses both, an old
// file can only be kept by moving it aside, and an unnamed new file cannot
// be linked in.
struct Refusal {
  const char* name;
  unsigned renameFlags;  // 0: nothing refused
};
#ifdef PM_HAVE_REFUSED_CALLS
const std::vector<Refusal> kRefusals = {
    {"no hard links, no swap", RENAME_EXCHANGE},
    {"no hard links, no renameat2 flag", ~0u},
};
#else
const std::vector<Refusal> kRefusals = {};
#endif

// The bits above the permissions stay too: setuid, setgid and sticky, alone
// and together, in every way a write can take. Each old file keeps what the
// system let it have (it may refuse setgid to a user outside the file's
// group), and a replaced one must have the same.
TEST(WriteTextFile, KeepsSetuidSetgidAndStickyBits) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no POSIX permission bits";
#else
  bool anyKept = false;
  for (const Way& way : kWays) {
    for (const mode_t mode : {02750, 01640, 04750, 06755, 07777}) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
      SCOPED_TRACE(std::string(way.name) + ", mode " + octal);
      TestDir dir;
      writeFile("out.dat", "old");
      ASSERT_EQ(::chmod("out.dat", mode), 0);
      struct stat old {};
      ASSERT_EQ(::stat("out.dat", &old), 0);
      const mode_t kept = old.st_mode & 07777;
      anyKept = anyKept || (kept & 07000) != 0;
      writeTextFiles({{"out.dat", "new"}}, way.methods);
      EXPECT_EQ(readFile("out.dat"), "new");
      struct stat replaced {};
      ASSERT_EQ(::stat("out.dat", &replaced), 0);
      EXPECT_EQ(replaced.st_mode & 07777, kept);
      EXPECT_EQ(entriesIn("."), std::set<std::string>{"out.dat"});
    }
  }
  if (!anyKept) GTEST_SKIP() << "this system keeps none of these bits on a file";
#endif
}

TEST(WriteTextFile, EveryWayReplacesWholly) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TestDir dir;
    fs::create_directory("sub");
    writeFile("a.dat", std::string(100000, 'x'));
    fs::permissions("a.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The same destination twice: the second new file replaces the first.
    writeTextFiles({{"a.dat", "new a\n"}, {"sub/b.dat", "new b\n"}, {"c.dat", "first c\n"}, {"c.dat", "new c\n"}},
                   way.methods);
    EXPECT_EQ(readFile("a.dat"), "new a\n");
    EXPECT_EQ(readFile("sub/b.dat"), "new b\n");
    EXPECT_EQ(readFile("c.dat"), "new c\n");
#ifndef _WIN32
    EXPECT_EQ(fs::status("a.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
    EXPECT_EQ(entriesIn("."), (std::set<std::string>{"a.dat", "c.dat", "sub"}));
    EXPECT_EQ(entriesIn("sub"), std::set<std::string>{"b.dat"});
  }
}

// A chain of links is followed as far as the system follows one (40 links),
// and no further: past it nothing is written, and no link is replaced by a
// file. A chain through a linked directory counts that link too.
TEST(WriteTextFile, FollowsLinksAsFarAsTheSystemDoes) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
  struct Case {
    const char* what;
    int links;           // links in the chain from out.dat
    const char* target;  // what the last link names
    bool targetExists;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"40 links", 40, "real/target.dat", true, false},
      {"41 links", 41, "real/target.dat", true, true},
      {"41 links to a file not there yet", 41, "real/target.dat", false, true},
      {"40 links, the last through a linked directory", 40, "linked/target.dat", true, true},
      {"39 links, the last through a linked directory", 39, "linked/target.dat", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    fs::create_directory("real");
    fs::create_directory_symlink("real", "linked");
    if (c.targetExists) writeFile("real/target.dat", "old\n");
    // out.dat -> link1 -> link2 -> ... -> target
    const auto link = [](int i) { return i == 0 ? std::string("out.dat") : "link" + std::to_string(i); };
    for (int i = 0; i + 1 < c.links; ++i) fs::create_symlink(link(i + 1), link(i));
    fs::create_symlink(c.target, link(c.links - 1));
    const auto before = entriesIn(".");

    const std::string failure = failureOf([] { writeOne("out.dat", "new\n"); });
    EXPECT_EQ(entriesIn("."), before);
    for (const std::string& name : before) {
      if (name != "real") {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name))) << name;
      }
    }
    if (c.refused) {
      EXPECT_EQ(failure, "Cannot open file: out.dat: Too many levels of symbolic links");
      EXPECT_EQ(entriesIn("real"), c.targetExists ? std::set<std::string>{"target.dat"} : std::set<std::string>{});
      if (c.targetExists) {
        EXPECT_EQ(readFile("real/target.dat"), "old\n");
      }
    } else {
      EXPECT_EQ(failure, "no failure");
      EXPECT_EQ(readFile("real/target.dat"), "new\n");
      EXPECT_EQ(entriesIn("real"), std::set<std::string>{"target.dat"});
    }
  }
#endif
}

// The working directory removed under a run: Linux then refuses new files
// with "Operation not permitted", which would send the user to look at
// permissions.
TEST(WriteTextFile, SaysWhenItsDirectoryWasDeleted) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not delete a directory that is in use";
#else
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TestDir dir;
    for (const bool existed : {false, true}) {
      fs::create_directory("gone");
      fs::current_path("gone");
      if (existed) writeFile("out.dat", "old\n");
      fs::remove_all(dir.path / "gone");
      EXPECT_EQ(failureOf([&] { writeTextFiles({{"out.dat", "new\n"}}, way.methods); }),
                "Cannot open file: out.dat: No such file or directory (its directory was deleted during the run)");
      fs::current_path(dir.path);
    }
  }
#endif
}

#ifndef _WIN32
// Runs body in a child process once setUp (run there first) has succeeded;
// the text body gives comes back. Empty optional when setUp failed.
template <class SetUp, class Body>
std::optional<std::string> inChild(SetUp setUp, Body body) {
  int channel[2];
  if (::pipe(channel) != 0) return std::nullopt;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    if (!setUp()) ::_exit(2);
    const std::string text = body();
    const bool sent = ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return text;
}

// Runs body in a child process that has become uid and gid 65534 (nobody);
// the text body gives comes back. Empty optional when the child could not
// change its user.
bool becomeNobody() {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
         ::setresuid(65534, 65534, 65534) == 0;
}

template <class Body>
std::optional<std::string> runAsNobody(Body body) {
  return inChild(becomeNobody, body);
}

// Whether the calls of refusal are refused in this process from now on.
bool refuse(const Refusal& refusal) {
  if (refusal.renameFlags == 0) return true;
#ifdef PM_HAVE_REFUSED_CALLS
  return refuseCalls({.renameFlags = refusal.renameFlags});
#else
  return false;
#endif
}
#endif

// The last file cannot take its old one's place (a sticky directory, the old
// file another user's): every earlier file is put back, or removed where
// there was none, and no hidden file is left, in every way a write can take,
// also where the system has no hard links and no swap (the old files moved
// aside, and back).
TEST(WriteTextFile, ARefusedReplacementPutsEveryEarlierFileBack) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX user ids";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
  const std::string oldFirst = std::string(20000, 'o') + "\n";
  std::vector<Refusal> refusals = {{"the system's own calls", 0}};
  refusals.insert(refusals.end(), kRefusals.begin(), kRefusals.end());
  for (const Refusal& refusal : refusals) {
    for (const Way& way : kWays) {
      for (const bool firstExists : {true, false}) {
        SCOPED_TRACE(std::string(refusal.name) + ", " + way.name +
                     (firstExists ? ", earlier files present" : ", earlier files missing"));
        TestDir dir;
        fs::create_directory("sub");
        if (firstExists) {
          writeFile("first.dat", oldFirst);
          writeFile("sub/first.dat", oldFirst);
          ASSERT_EQ(::chown("first.dat", 65534, 65534), 0);
          ASSERT_EQ(::chown("sub/first.dat", 65534, 65534), 0);
        }
        writeFile("second.dat", "old second\n");  // root's, writable by all
        fs::permissions("second.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
        fs::permissions(".", fs::perms::all | fs::perms::sticky_bit);
        fs::permissions("sub", fs::perms::all);
        const auto before = entriesIn(".");

        const std::vector<FileText> files = {{"first.dat", "new"}, {"sub/first.dat", "new"}, {"second.dat", "new"}};
        // The first hidden name of first.dat someone else's, to be skipped:
        // the old file is kept under a later one all the same.
        const auto failure = inChild([&] { return becomeNobody() && refuse(refusal); },
                                     [&] {
                                       const std::string taken = ".first.dat.tmp-" + std::to_string(::getpid()) + "-0";
                                       writeFile(taken, "not ours");
                                       std::string failure = failureOf([&] { writeTextFiles(files, way.methods); });
                                       if (readFile(taken) != "not ours") failure += ", the name taken was touched";
                                       fs::remove(taken);
                                       return failure;
                                     });
        ASSERT_TRUE(failure.has_value()) << "the child could not become nobody, or refuse the calls";
        EXPECT_EQ(*failure,
                  "Cannot replace file: second.dat: Operation not permitted (every output was left as it was)");
        EXPECT_EQ(entriesIn("."), before);
        EXPECT_EQ(entriesIn("sub"), firstExists ? std::set<std::string>{"first.dat"} : std::set<std::string>{});
        if (firstExists) {
          EXPECT_TRUE(readFile("first.dat") == oldFirst) << "first.dat was not put back";
          EXPECT_TRUE(readFile("sub/first.dat") == oldFirst) << "sub/first.dat was not put back";
        }
        EXPECT_EQ(readFile("second.dat"), "old second\n");
      }
    }
  }
#endif
}

#ifndef _WIN32
// The failure of a call made in a child process under a limit of the system:
// RLIMIT_FSIZE in bytes (SIGXFSZ ignored, so that a write past it fails with
// EFBIG), or RLIMIT_NOFILE as room for `limit` descriptors more than are
// open. Empty optional when the child could not set the limit.
std::optional<std::string> failureUnderLimit(int resource, rlim_t limit, const std::vector<FileText>& files,
                                             WriteMethods methods) {
  return inChild(
      [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit value{};
        if (::getrlimit(resource, &value) != 0) return false;
        value.rlim_cur = limit;
        if (resource == RLIMIT_NOFILE) {
          // The lowest free descriptor: every one below it is open.
          const int probe = ::open("/dev/null", O_RDONLY);
          if (probe < 0) return false;
          ::close(probe);
          value.rlim_cur = static_cast<rlim_t>(probe) + limit;
        }
        return ::setrlimit(resource, &value) == 0;
      },
      [&] { return failureOf([&] { writeTextFiles(files, methods); }); });
}
#endif

// A call that fails at a file-size limit or at the open-files limit, in every
// way a write can take, leaves the old files and no hidden file: neither the
// new files still open, nor those named to free their descriptor (one to
// spare: the unnamed new file of a.dat is named when the device, and then
// b.dat, need its descriptor).
TEST(WriteTextFile, FailuresAtTheSystemsLimitsLeaveNoHiddenFile) {
#if PM_SANITIZED
  GTEST_SKIP() << "the sanitizers' own checks need descriptors of their own";
#endif
#ifdef _WIN32
  GTEST_SKIP() << "POSIX resource limits";
#else
  const std::string large(10000, 'x');
  struct Case {
    const char* what;
    int resource;
    rlim_t limit;
    std::vector<FileText> files;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"file size, the last file", RLIMIT_FSIZE, 4096, {{"a.dat", "new a\n"}, {"sub/new.dat", "new\n"}, {"c.dat", large}},
       "c.dat: cannot write: File too large"},
      {"file size, the first file", RLIMIT_FSIZE, 4096, {{"a.dat", large}, {"sub/new.dat", "new\n"}},
       "a.dat: cannot write: File too large"},
      {"no descriptor to spare", RLIMIT_NOFILE, 0, {{"a.dat", "new a\n"}, {"b.dat", "new b\n"}},
       "Cannot open file: a.dat: Too many open files"},
      {"one to spare, held by a device", RLIMIT_NOFILE, 1, {{"a.dat", "new a\n"}, {"/dev/null", "x"}, {"c.dat", "new c\n"}},
       "Cannot open file: c.dat: Too many open files"},
      {"one to spare, a missing directory", RLIMIT_NOFILE, 1,
       {{"a.dat", "new a\n"}, {"b.dat", "new b\n"}, {"sub/new.dat", "new\n"}, {"no-such-dir/x.dat", "x"}},
       "Cannot open file: no-such-dir/x.dat: No such file or directory"},
  };
  for (const Case& c : cases) {
    for (const Way& way : kWays) {
      SCOPED_TRACE(std::string(c.what) + ", " + way.name);
      TestDir dir;
      for (const char* name : {"a.dat", "b.dat", "c.dat"}) writeFile(name, std::string("old ") + name + "\n");
      fs::create_directory("sub");
      const auto failure = failureUnderLimit(c.resource, c.limit, c.files, way.methods);
      ASSERT_TRUE(failure.has_value()) << "cannot set the limit";
      EXPECT_EQ(*failure, c.failure);
      EXPECT_EQ(entriesIn("."), (std::set<std::string>{"a.dat", "b.dat", "c.dat", "sub"}));
      EXPECT_EQ(entriesIn("sub"), std::set<std::string>{});
      for (const char* name : {"a.dat", "b.dat", "c.dat"}) EXPECT_EQ(readFile(name), std::string("old ") + name + "\n");
    }
  }
#endif
}

#ifdef __linux__
// How many descriptors this process has open.
std::size_t openDescriptors() {
  const auto entries = fs::directory_iterator("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(fs::begin(entries), fs::end(entries)));
}
#endif

// Without hard links and without swapping two names, every way a write can
// take still replaces each file wholly: an old file is moved aside while the
// new one takes its place (with its permission bits, a link left a link),
// and an unnamed new file that cannot be linked in is written again under a
// hidden name. Names like the hidden ones that someone else holds are
// skipped and left alone, no hidden file is left, and no descriptor.
TEST(WriteTextFile, WithoutHardLinksOrSwapsEveryFileIsReplacedWholly) {
#ifndef PM_HAVE_REFUSED_CALLS
  GTEST_SKIP() << "seccomp filters of Linux on x86-64 or aarch64";
#else
  const std::string oldA(100000, 'x');
  for (const Refusal& refusal : kRefusals) {
    for (const Way& way : kWays) {
      SCOPED_TRACE(std::string(refusal.name) + ", " + way.name);
      TestDir dir;
      fs::create_directory("sub");
      fs::create_directory("real");
      writeFile("a.dat", oldA);
      ASSERT_EQ(::chmod("a.dat", 0640), 0);
      writeFile("real/target.dat", "old target\n");
      fs::create_symlink("real/target.dat", "link.dat");

      const auto failure = inChild([&] { return refuse(refusal); },
                                   [&] {
                                     const std::string ours = ".a.dat.tmp-" + std::to_string(::getpid()) + "-";
                                     for (const char* n : {"0", "1"}) writeFile(ours + n, "not ours");
                                     const std::size_t open = openDescriptors();
                                     const std::string failure = failureOf([&] {
                                       writeTextFiles({{"a.dat", "new a\n"},
                                                       {"sub/b.dat", "new b\n"},
                                                       {"link.dat", "new target\n"},
                                                       {"c.dat", "first c\n"},
                                                       {"c.dat", "new c\n"}},
                                                      way.methods);
                                     });
                                     const std::size_t left = openDescriptors() - open;
                                     return left == 0 ? failure : failure + ", " + std::to_string(left) + " left open";
                                   });
      ASSERT_TRUE(failure.has_value()) << "the child could not refuse the calls";
      EXPECT_EQ(*failure, "no failure");
      EXPECT_EQ(readFile("a.dat"), "new a\n");
      EXPECT_EQ(readFile("sub/b.dat"), "new b\n");
      EXPECT_EQ(readFile("real/target.dat"), "new target\n");
      EXPECT_EQ(readFile("c.dat"), "new c\n");
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status("link.dat")));
      struct stat a {};
      ASSERT_EQ(::stat("a.dat", &a), 0);
      EXPECT_EQ(a.st_mode & 07777, 0640u);
      std::set<std::string> hidden;
      for (const std::string& name : entriesIn(".")) {
        if (name.starts_with(".")) {
          hidden.insert(name.substr(name.rfind('-')));
          EXPECT_EQ(readFile(name), "not ours");
        }
      }
      EXPECT_EQ(hidden, (std::set<std::string>{"-0", "-1"}));
      EXPECT_EQ(entriesIn(".").size(), 7u);  // a.dat, c.dat, link.dat, real, sub and the two not ours
      EXPECT_EQ(entriesIn("sub"), std::set<std::string>{"b.dat"});
      EXPECT_EQ(entriesIn("real"), std::set<std::string>{"target.dat"});
    }
  }
#endif
}

// An unnamed new file that cannot be linked in because the system has no
// links to give is written again under a hidden name; any other error of the
// link is the call's failure, and nothing is left.
TEST(WriteTextFile, OnlyARefusedLinkOfAnUnnamedFileIsWrittenAgain) {
#ifndef PM_HAVE_REFUSED_CALLS
  GTEST_SKIP() << "seccomp filters of Linux on x86-64 or aarch64";
#else
  struct Case {
    int linkError;
    const char* failure;
  };
  const std::vector<Case> cases = {
      {EPERM, "no failure"},
      {EOPNOTSUPP, "no failure"},
      {EXDEV, "no failure"},
      {ENOSYS, "no failure"},
      {EIO, "Cannot close file: a.dat: Input/output error"},
      {ENOSPC, "Cannot close file: a.dat: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.linkError));
    TestDir dir;
    writeFile("a.dat", "old a\n");
    const auto write = [] { writeTextFiles({{"a.dat", "new a\n"}}, {true, true}); };
    const auto failure = inChild([&] { return refuseCalls({.linkError = c.linkError}); },
                                 [&] { return failureOf(write); });
    ASSERT_TRUE(failure.has_value()) << "the child could not refuse the calls";
    EXPECT_EQ(*failure, c.failure);
    EXPECT_EQ(readFile("a.dat"), std::string(c.failure) == "no failure" ? "new a\n" : "old a\n");
    EXPECT_EQ(entriesIn("."), std::set<std::string>{"a.dat"});
  }
#endif
}

// A rename of the new file that fails once the old file has been kept
// (here rename() fails, renameat2 does not): a hard link made to the old file
// goes, an old file moved aside is moved back, and the failure reported is
// the rename's. Where the move aside fails as well, the old file never left.
TEST(WriteTextFile, AFailedRenameAfterTheOldFileWasKeptLeavesItInPlace) {
#if !defined(PM_HAVE_REFUSED_CALLS) || !defined(__x86_64__)
  GTEST_SKIP() << "seccomp filters of Linux on x86-64, where rename() has a system call of its own";
#else
  struct Case {
    const char* name;
    RefusedCalls refused;
  };
  const std::vector<Case> cases = {
      {"the old file linked", {.links = false, .renameFlags = RENAME_EXCHANGE, .renameError = EIO}},
      {"the old file moved aside by renameat2", {.renameFlags = RENAME_EXCHANGE, .renameError = EIO}},
      {"no renameat2 flag: the move aside by rename() fails too", {.renameFlags = ~0u, .renameError = EIO}},
  };
  for (const Case& c : cases) {
    for (const Way& way : kWays) {
      SCOPED_TRACE(std::string(c.name) + ", " + way.name);
      TestDir dir;
      writeFile("a.dat", "old a\n");
      const auto write = [&] { writeTextFiles({{"a.dat", "new a\n"}}, way.methods); };
      const auto failure = inChild([&] { return refuseCalls(c.refused); },
                                   [&] { return failureOf(write); });
      ASSERT_TRUE(failure.has_value()) << "the child could not refuse the calls";
      EXPECT_EQ(*failure, "Cannot replace file: a.dat: Input/output error (the output was left as it was)");
      EXPECT_EQ(readFile("a.dat"), "old a\n");
      EXPECT_EQ(entriesIn("."), std::set<std::string>{"a.dat"});
    }
  }
#endif
}

// With standard input closed, a new file may get descriptor 0, which is a
// descriptor like any other.
TEST(WriteTextFile, WritesWithStandardInputClosed) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX descriptors";
#else
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TestDir dir;
    writeFile("a.dat", "old a\n");
    const auto failure = inChild([] { return ::close(0) == 0; },
                                 [&] { return failureOf([&] { writeTextFiles({{"a.dat", "new a\n"}}, way.methods); }); });
    ASSERT_TRUE(failure.has_value()) << "the child could not close its standard input";
    EXPECT_EQ(*failure, "no failure");
    EXPECT_EQ(readFile("a.dat"), "new a\n");
    EXPECT_EQ(entriesIn("."), std::set<std::string>{"a.dat"});
  }
#endif
}

// With every hidden name but one taken by someone else, the new file takes
// that one, and the old file, for which no name is left, is replaced without
// being kept, in every way a write can take, with or without hard links.
TEST(WriteTextFile, AllButOneHiddenNameTakenStillReplaces) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX processes";
#else
  std::vector<Refusal> refusals = {{"the system's own calls", 0}};
  refusals.insert(refusals.end(), kRefusals.begin(), kRefusals.end());
  for (const Refusal& refusal : refusals) {
    for (const Way& way : kWays) {
      SCOPED_TRACE(std::string(refusal.name) + ", " + way.name);
      TestDir dir;
      writeFile("a.dat", "old a\n");
      const auto failure = inChild([&] { return refuse(refusal); },
                                   [&] {
                                     const std::string ours = ".a.dat.tmp-" + std::to_string(::getpid()) + "-";
                                     for (int n = 0; n < 1000; ++n) {
                                       if (n != 500) writeFile(ours + std::to_string(n), "not ours");
                                     }
                                     return failureOf([&] { writeTextFiles({{"a.dat", "new a\n"}}, way.methods); });
                                   });
      ASSERT_TRUE(failure.has_value()) << "the child could not refuse the calls";
      EXPECT_EQ(*failure, "no failure");
      EXPECT_EQ(readFile("a.dat"), "new a\n");
      const auto entries = entriesIn(".");
      EXPECT_EQ(entries.size(), 1000u);
      EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const std::string& e) { return e.ends_with("-500"); }),
                0);
    }
  }
#endif
}

// A pipe, a device or a terminal is written through the path as given, which
// the system follows to it: /proc's links to a process's descriptors (where
// /dev/stdout leads) name no file, only the pipe they are open on. Also
// through a symbolic link of one's own, and to a named pipe.
TEST(WriteTextFile, WritesPipesBehindLinksDirectly) {
#ifndef __linux__
  GTEST_SKIP() << "/proc/self/fd is Linux's";
#else
  struct Case {
    const char* what;
    bool named;        // a named pipe "fifo", else a pipe with no name
    bool asStdout;     // the pipe is standard output, written as /dev/stdout
    bool throughLink;  // written through a symbolic link "out.link" to it
  };
  const std::vector<Case> cases = {
      {"/proc/self/fd/N of a pipe", false, false, false},
      {"a link to /proc/self/fd/N of a pipe", false, false, true},
      {"/dev/stdout on a pipe", false, true, false},
      {"a link to /dev/stdout on a pipe", false, true, true},
      {"a link to a named pipe", true, false, true},
  };
  const std::string text = std::string(3000, 'p') + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    int reader = -1, writer = -1;
    std::string destination;
    if (c.named) {
      ASSERT_EQ(::mkfifo("fifo", 0600), 0);
      reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
      destination = "fifo";
    } else {
      int ends[2];
      ASSERT_EQ(::pipe(ends), 0);
      reader = ends[0];
      writer = ends[1];
      destination = c.asStdout ? "/dev/stdout" : "/proc/self/fd/" + std::to_string(writer);
    }
    ASSERT_GE(reader, 0);
    if (c.throughLink) {
      fs::create_symlink(destination, "out.link");
      destination = "out.link";
    }
    const auto failure = inChild([&] { return !c.asStdout || ::dup2(writer, 1) == 1; },
                                 [&] { return failureOf([&] { writeTextFiles({{destination, text}, {"out.dat", "x\n"}}); }); });
    if (writer >= 0) ::close(writer);
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(reader);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, "no failure");
    EXPECT_TRUE(received == text) << received.size() << " bytes received";
    EXPECT_EQ(readFile("out.dat"), "x\n");
    if (c.throughLink) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status("out.link")));
    }
    if (c.named) {
      EXPECT_TRUE(fs::is_fifo(fs::symlink_status("fifo")));
    }
    EXPECT_EQ(entriesIn(".").size(), 1u + (c.named ? 1 : 0) + (c.throughLink ? 1 : 0));
  }
#endif
}

}  // namespace
