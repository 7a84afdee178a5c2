#include "platform/signal-cleanup.h"

#include <gtest/gtest.h>

#include "platform/features.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/file-write.h"
#include "platform/write-test-helpers.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

// Each call gives back the places its hidden names took in the table that a
// signal handler reads, which has room for two names per file of one call:
// more calls than that in one process, successful and failing, in every way,
// and then a call of the most files, still name their new files (in a full
// table, "File name too long").
TEST(WriteTextFile, ManyCallsInOneProcessGiveTheirHiddenNamesBack) {
  TestDir dir;
  writeFile("old.dat", "old\n");
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    for (std::size_t call = 0; call <= 2 * kMaxFilesPerWrite; ++call) {
      SCOPED_TRACE("call " + std::to_string(call));
      fs::remove("new.dat");
      const std::string text = "call " + std::to_string(call) + "\n";
      ASSERT_EQ(failureOf([&] { writeTextFiles({{"old.dat", text}, {"new.dat", text}}, way.methods); }), "no failure");
      ASSERT_EQ(failureOf([&] { writeTextFiles({{"old.dat", "x"}, {"no-such-dir/x.dat", "x"}}, way.methods); }),
                "Cannot open file: no-such-dir/x.dat: No such file or directory");
      EXPECT_EQ(readFile("old.dat"), text);
      EXPECT_EQ(readFile("new.dat"), text);
    }
    // Half of them replace a file, half are new.
    std::vector<FileText> most;
    for (std::size_t i = 0; i < kMaxFilesPerWrite; ++i) {
      most.push_back({"most-" + std::to_string(i) + ".dat", way.name});
      if (i % 2 == 0) writeFile(most.back().path, "old\n");
    }
    ASSERT_EQ(failureOf([&] { writeTextFiles(most, way.methods); }), "no failure");
    for (const FileText& f : most) {
      EXPECT_EQ(readFile(f.path), way.name);
      fs::remove(f.path);
    }
  }
  EXPECT_EQ(entriesIn("."), (std::set<std::string>{"new.dat", "old.dat"}));
}

#ifndef _WIN32
// The status of child once it has ended; after ten seconds it is killed, and
// -1 says so.
[[maybe_unused]] int waitAtMostTenSeconds(pid_t child) {
  for (int i = 0; i < 10000; ++i) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    ::usleep(1000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return -1;
}

[[maybe_unused]] bool waitForFiles(const std::vector<std::string>& names) {
  for (int i = 0; i < 10000; ++i) {
    bool all = true;
    for (const std::string& name : names) all = all && fs::exists(name);
    if (all) return true;
    ::usleep(1000);
  }
  return false;
}
#endif

// A run stopped by SIGTERM, SIGINT or SIGHUP while its new files have hidden
// names (here: no unnamed files, and a pipe without a reader holding the
// write up) takes them with it, and ends by that signal. A signal ignored
// before the handlers are installed stays ignored.
TEST(WriteTextFile, AnEndingSignalRemovesTheHiddenFiles) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX signals";
#elif PM_THREAD_SANITIZED
  GTEST_SKIP() << "ThreadSanitizer runs a handler only once the interrupted call returns; opening the pipe never does";
#else
  struct Case {
    const char* what;
    bool ignoreHangUp;
    std::vector<int> sent;
    int endedBy;
  };
  const std::vector<Case> cases = {
      {"SIGTERM", false, {SIGTERM}, SIGTERM},
      {"SIGINT", false, {SIGINT}, SIGINT},
      {"SIGHUP", false, {SIGHUP}, SIGHUP},
      {"SIGHUP ignored from the start, then SIGTERM", true, {SIGHUP, SIGTERM}, SIGTERM},
  };
  const std::string big(1 << 20, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    writeFile("a.dat", "old a\n");
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // As a process started from a terminal or a batch system: the test
      // itself may run with some of them ignored (under nohup, say).
      for (const int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
      if (c.ignoreHangUp) std::signal(SIGHUP, SIG_IGN);
      removeTemporariesOnSignals();
      try {
        writeTextFiles({{"a.dat", big}, {"b.dat", "b\n"}, {"pipe", "through the pipe\n"}}, {false, true});
      } catch (...) {
      }
      ::_exit(0);
    }
    const std::string suffix = ".tmp-" + std::to_string(child) + "-0";
    const bool named = waitForFiles({".a.dat" + suffix, ".b.dat" + suffix});
    for (const int sig : c.sent) {
      ::kill(child, sig);
      ::usleep(20000);
    }
    const int status = waitAtMostTenSeconds(child);
    ASSERT_NE(status, -1) << "the signals did not end the child";
    ASSERT_TRUE(named) << "the hidden new files never appeared";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endedBy) << "status " << status;
    EXPECT_EQ(entriesIn("."), (std::set<std::string>{"a.dat", "pipe"}));
    EXPECT_EQ(readFile("a.dat"), "old a\n");
  }
#endif
}

}  // namespace
