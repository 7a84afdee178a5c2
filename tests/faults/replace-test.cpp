// Putting the outputs in place: a replacement the system refuses (a sticky
// directory, a bind mount) leaves both old outputs; a run stopped by a
// signal, or killed, leaves both old or both new outputs and no hidden file
// (but for the few system calls in which the old files have hidden names);
// and what killed runs left is removed by a later run once it is old.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "faults/child-process.h"
#include "faults/refused-calls.h"
#include "model-fixture.h"
#include "run/run-tool.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

// What the names of both outputs start with.
const std::string kOutputStem = [] {
  const std::string irrigation = kIrrigationFile, semi = kSemiFile;
  std::size_t n = 0;
  while (n < irrigation.size() && n < semi.size() && irrigation[n] == semi[n]) ++n;
  return irrigation.substr(0, n);
}();

// The names in dir that are this tool's hidden files.
std::set<std::string> hiddenFiles(const fs::path& dir = ".") {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("." + kOutputStem)) names.insert(name);
  }
  return names;
}

enum ChildExit { kDone = 0, kCannot = 77 };

// In the child: make the replacement of the semi output fail, and refuse
// hard links and renameat2 with renameFlags (none for 0), then run the tool
// once and keep its status and report beside the test directory.
int refusingChild(const fs::path& work, bool sticky, unsigned renameFlags) {
  if (sticky) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      return kCannot;
    }
  } else {
    if (!enterMountNamespace()) return kCannot;
    if (::mount((work / "bound").c_str(), (work / "model" / kSemiFile).c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return kCannot;
    }
  }
  if (renameFlags != 0) {
#ifdef PM_HAVE_REFUSED_CALLS
    if (!refuseCalls({.renameFlags = renameFlags})) return kCannot;
#else
    return kCannot;
#endif
  }
  fs::current_path(work / "model");
  const Outcome o = runTool({"m", "2"}, (work / "stdout").string());
  writeFile((work / "status").string(), std::to_string(o.status));
  writeFile((work / "stderr").string(), o.err);
  return kDone;
}

// The semi output cannot be replaced after the irrigation output has been:
// the irrigation output is put back (or removed, where there was none) and
// the report says which replacement failed and why. As another user in a
// sticky directory (only root can set that up), and with the semi output a
// bind mount (in a mount namespace); each also on a system that refuses hard
// links and swapping two names (vfat, exFAT), where the old irrigation
// output is moved aside and back.
TEST(Faults, ARefusedReplacementLeavesBothOutputsAsTheyWere) {
  struct Case {
    const char* what;
    bool sticky;
    unsigned renameFlags;  // renameat2's flags refused along with hard links; 0 for none
    const char* error;
  };
  const std::vector<Case> cases = {
      {"sticky directory, the semi output another user's", true, 0, "Operation not permitted"},
      {"the semi output a bind mount", false, 0, "Device or resource busy"},
#ifdef PM_HAVE_REFUSED_CALLS
      {"sticky directory, no hard links, no swap", true, RENAME_EXCHANGE, "Operation not permitted"},
      {"the semi output a bind mount, no hard links, no renameat2 flag", false, ~0u, "Device or resource busy"},
#endif
  };
  int ran = 0;
  for (const Case& c : cases) {
    if (c.sticky && ::geteuid() != 0) continue;
    for (const bool irrigationExists : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (irrigationExists ? "" : ", no irrigation output yet"));
      TestDir dir;
      fs::create_directory("model");
      fs::current_path("model");
      writeModel("m", 6, 5, 5);
      writeOldOutputs();
      if (!irrigationExists) fs::remove(kIrrigationFile);
      if (c.sticky) {
        fs::permissions(".", fs::perms::all | fs::perms::sticky_bit);
        if (irrigationExists) {
          ASSERT_EQ(::chown(kIrrigationFile, 65534, 65534), 0);
        }
        fs::permissions(kSemiFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
      }
      const auto before = snapshot(".");
      fs::current_path(dir.path);
      writeFile("bound", "the bound file\n");
      // Where the child, as nobody, keeps what the run gave.
      if (c.sticky) fs::permissions(".", fs::perms::all);

      const int status = exitStatusOfChild([&] { return refusingChild(dir.path, c.sticky, c.renameFlags); });
      ASSERT_NE(status, -1) << "the child did not end by exiting";
      if (status == kCannot) break;  // no mount namespace or seccomp filter here
      ASSERT_EQ(status, kDone);
      ++ran;

      EXPECT_EQ(readFile("status"), "1");
      EXPECT_EQ(readFile("stderr"), std::string("pumping-multipliers: error: Cannot replace file: ") + kSemiFile +
                                        ": " + c.error + " (both outputs were left as they were)\n");
      EXPECT_EQ(snapshot("model"), before);
      EXPECT_EQ(readFile("bound"), "the bound file\n");
    }
  }
  if (ran == 0) GTEST_SKIP() << "neither root (for another user's file) nor a mount namespace (unshare -rm) here";
}

// How a started run ended; after thirty seconds it is killed.
LimitedOutcome finishBounded(pid_t run) { return finishTool(run, std::chrono::seconds(30), "/dev/null", "/dev/null"); }

// The semi output is a named pipe that nobody reads, so the run waits in
// opening it; with one descriptor to spare, the new irrigation file has had
// to take its hidden name to free its descriptor. A signal now ends the run
// by that signal, and the hidden file goes with it.
TEST(Faults, ASignalEndsTheRunAndTakesItsHiddenFiles) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer runs a handler only once the interrupted call returns; opening the pipe never does";
#endif
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TestDir dir;
    writeModel("m", 30, 50, 50);
    writeOldOutputs();
    fs::remove(kSemiFile);
    ASSERT_EQ(::mkfifo(kSemiFile, 0644), 0);
    const auto before = snapshot(".");

    const pid_t run = startTool({"m", "2"}, "/dev/null", "/dev/null", {{{RLIMIT_NOFILE, 4}}});
    ASSERT_GT(run, 0);
    const std::string hidden = std::string(".") + kIrrigationFile + ".tmp-" + std::to_string(run) + "-0";
    bool named = false;
    for (int i = 0; i < 10000 && !named; ++i) {
      named = fs::exists(hidden);
      if (!named) ::usleep(1000);
    }
    ::kill(run, sig);
    const LimitedOutcome ended = finishBounded(run);
    ASSERT_FALSE(ended.killed) << "the signal did not end the run";
    EXPECT_TRUE(named) << "the new irrigation file never took its hidden name";
    EXPECT_EQ(ended.signal, sig) << "status " << ended.outcome.status;
    EXPECT_EQ(snapshot("."), before);
  }
}

struct Versions {
  Outputs old;
  Outputs fresh;
  double seconds;  // how long a whole run takes
};

// A model whose outputs are large enough for writing them to take a good
// part of the run; the outputs of a clean run and how long it took.
Versions largeModel() {
  writeModel("m", 1000, 20000, 20000);
  Versions v{kOldOutputs, cleanRunOutputs({"m", "2"}), 0};
  // The fastest of a few runs: on a busy machine one run may take many times
  // another, and moments past the end of most runs would stop none.
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = runTool({"m", "2"});
    EXPECT_EQ(o.status, 0) << o.err;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run == 0 || seconds < v.seconds) v.seconds = seconds;
  }
  return v;
}

// What a stopped or killed run left: each output one whole version, and the
// two of one run, old or new; hidden files (of the kill -9 only) counted.
struct Left {
  bool bothOld;
  bool bothNew;
  bool mixed;  // the new irrigation output beside the old semi output
  std::set<std::string> hidden;
  bool oldIrrigationHidden;  // among them the old irrigation output, whole
};

Left inspect(const Versions& v) {
  const Outputs now = readOutputs();
  Left left{now == v.old,
            now == v.fresh,
            now.irrigation == v.fresh.irrigation && now.semi == v.old.semi,
            hiddenFiles(),
            false};
  for (const std::string& name : left.hidden) {
    const std::string text = readFile(name);
    EXPECT_TRUE(text == v.old.irrigation || text == v.fresh.irrigation || text == v.old.semi || text == v.fresh.semi)
        << name << " is no whole version of an output";
    left.oldIrrigationHidden = left.oldIrrigationHidden || text == v.old.irrigation;
  }
  return left;
}

void resetOutputs() {
  for (const std::string& name : hiddenFiles()) fs::remove(name);
  writeOldOutputs();
}

// SIGTERM, SIGINT and SIGHUP at moments spread over a whole run: the run
// ends by the signal (or has finished), leaves no hidden file, and the
// outputs are both old or both new, since a signal that comes while the new
// files take their places waits until all have.
TEST(Faults, SignalsAtAnyMomentLeaveOneWholePair) {
  TestDir dir;
  const Versions v = largeModel();
  std::mt19937 random(7);
  std::uniform_real_distribution<double> moment(0.0, 1.2 * v.seconds);
  int stopped = 0;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (int round = 0; round < 8; ++round) {
      resetOutputs();
      const double delay = moment(random);
      SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(delay) + " s");
      const pid_t run = startTool({"m", "2"}, "/dev/null", "/dev/null");
      ASSERT_GT(run, 0);
      ::usleep(static_cast<useconds_t>(delay * 1e6));
      ::kill(run, sig);
      const LimitedOutcome ended = finishBounded(run);
      ASSERT_FALSE(ended.killed) << "the signal did not end the run";
      const Left left = inspect(v);
      if (ended.signal == 0) {
        EXPECT_EQ(ended.outcome.status, 0);
        EXPECT_TRUE(left.bothNew);
      } else {
        ++stopped;
        EXPECT_EQ(ended.signal, sig) << "status " << ended.outcome.status;
        EXPECT_TRUE(left.bothOld || left.bothNew) << "the outputs are of different runs";
      }
      EXPECT_EQ(left.hidden, std::set<std::string>{});
    }
  }
  EXPECT_GT(stopped, 0) << "every run finished before its signal";
}

// kill -9 at random moments of runs: no handler runs, yet every output is
// one whole version. Only inside the few system calls that put the new files
// in place may the pair be mixed (the new irrigation output beside the old
// semi output) and a hidden file be left, and then the old irrigation output
// is that hidden file, whole.
TEST(Faults, KillNineAtAnyMomentLeavesWholeFiles) {
  constexpr int kKills = 100;
  TestDir dir;
  const Versions v = largeModel();
  std::mt19937 random(11);
  // The moments span the fastest run seen: a run that ended before its kill
  // took less than its delay. A machine busy while the first runs were timed
  // would otherwise leave most moments past the end of the runs after them.
  double fastest = v.seconds;
  int leftovers = 0, mixed = 0, killed = 0;
  for (int round = 0; round < kKills; ++round) {
    resetOutputs();
    const double delay = std::uniform_real_distribution<double>(0.0, 1.1 * fastest)(random);
    SCOPED_TRACE("kill -9 after " + std::to_string(delay) + " s");
    const pid_t run = startTool({"m", "2"}, "/dev/null", "/dev/null");
    ASSERT_GT(run, 0);
    ::usleep(static_cast<useconds_t>(delay * 1e6));
    ::kill(run, SIGKILL);
    const LimitedOutcome ended = finishBounded(run);
    ASSERT_FALSE(ended.killed);
    killed += ended.signal != 0 ? 1 : 0;
    if (ended.signal == 0) fastest = std::min(fastest, delay);
    const Left left = inspect(v);
    EXPECT_TRUE(left.bothOld || left.bothNew || left.mixed) << "the semi output is newer than the irrigation output";
    if (left.mixed) {
      ++mixed;
      EXPECT_TRUE(left.oldIrrigationHidden) << "a mixed pair without the old irrigation output kept";
    }
    leftovers += left.hidden.empty() ? 0 : 1;
  }
  std::printf("kill -9: %d of %d runs of %.0f ms (%.0f ms timed first) killed, %d left hidden files, %d a mixed pair\n",
              killed, kKills, 1000 * fastest, 1000 * v.seconds, leftovers, mixed);
  EXPECT_GT(killed, kKills / 2);
  // The hidden names last a few system calls, some tenths of a millisecond,
  // of a run of some tens of milliseconds: about one kill in a hundred lands
  // there. Ten or more means they last far longer.
  EXPECT_LT(leftovers, 10);
}

// Hidden files that killed runs left are removed by the next run that writes
// (or fails to write) the outputs, once they have not been changed for ten
// minutes and their run's process is gone. Fresh ones, those of a live
// process, other names and things that are no regular file are kept.
TEST(Faults, OldLeftoversOfDeadRunsAreRemoved) {
  std::fflush(nullptr);
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string gone = std::to_string(dead);
  const std::string alive = std::to_string(::getpid());
  const std::string irr = std::string(".") + kIrrigationFile + ".tmp-";
  const std::string semi = std::string(".") + kSemiFile + ".tmp-";

  struct Leftover {
    std::string name;
    int ageMinutes;
    bool removed;
    bool directory = false;
  };
  const std::vector<Leftover> leftovers = {
      {irr + gone + "-0", 11, true},
      {semi + gone + "-3", 60 * 24, true},
      {irr + gone + "-1", 9, false},                 // not ten minutes old
      {semi + alive + "-0", 60, false},              // its process still runs
      {irr + gone + "-2x", 60, false},               // not the pattern
      {irr + gone, 60, false},                       // no N
      {".other.dat.tmp-" + gone + "-0", 60, false},  // not an output's name
      {semi + gone + "-4", 60, false, true},         // a directory
      // As long as a leftover's name, with a dead PID and an N in the same places:
      {"x" + irr.substr(1) + gone + "-0", 60, false},                                  // no leading dot
      {"." + kOutputStem + "rri.dat.tmp-" + gone + "-0", 60, false},                   // another name
      {std::string(".") + kIrrigationFile + ".bak-" + gone + "-0", 60, false},      // not .tmp-
  };
  std::set<std::string> names;
  for (const Leftover& l : leftovers) names.insert(l.name);
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "a run that fails at writing" : "a run that succeeds");
    TestDir dir;
    writeModel("m", 6, 5, 5);
    writeOldOutputs();
    if (failing) {
      fs::remove(kSemiFile);
      fs::create_directory(kSemiFile);
    }
    const auto now = std::chrono::system_clock::now();
    for (const Leftover& l : leftovers) {
      if (l.directory) {
        fs::create_directory(l.name);
      } else {
        writeFile(l.name, "left by " + l.name);
      }
      const auto at = std::chrono::system_clock::to_time_t(now - std::chrono::minutes(l.ageMinutes));
      const timespec times[2] = {{at, 0}, {at, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, l.name.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    const auto before = snapshot(".");

    const Outcome o = runTool({"m", "2"});
    EXPECT_EQ(o.status, failing ? 1 : 0) << o.err;
    std::map<std::string, std::string> expected, after;
    for (const auto& [name, content] : before) {
      if (name.starts_with(".") || names.contains(name)) expected[name] = content;
    }
    for (const Leftover& l : leftovers) {
      if (l.removed) expected.erase(l.name);
    }
    for (const auto& [name, content] : snapshot(".")) {
      if (name.starts_with(".") || names.contains(name)) after[name] = content;
    }
    EXPECT_EQ(after, expected);
    EXPECT_EQ(readOutputs().irrigation == kOldOutputs.irrigation, failing);
  }
}

}  // namespace
