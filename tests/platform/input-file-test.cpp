#include "platform/input-file.h"

#include <gtest/gtest.h>

#include "platform/features.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/line-stream.h"
#include "test-dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// An input is read as the file it was when opened: one renamed over it
// afterwards is not seen.
TEST(InputFile, ReadAsItWasWhenOpened) {
  TestDir dir;
  writeFile("t.txt", "old 1\nold 2\n");
  std::vector<std::string> lines;
  {
    const InputFile file = openInput("t.txt");
    writeFile("new.txt", "new\n");
#ifdef _WIN32
    // Windows replaces no file that is open: the other program's rename
    // fails, and the run reads what it opened all the same.
    EXPECT_THROW(std::filesystem::rename("new.txt", "t.txt"), std::filesystem::filesystem_error);
#else
    std::filesystem::rename("new.txt", "t.txt");
#endif
    streamTextLines(file, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"old 1", "old 2"}));
  }
#ifdef _WIN32
  std::filesystem::rename("new.txt", "t.txt");  // closed now, so it can be replaced
#endif

  // Moved, it is still the one open file: the old value closes nothing.
  std::vector<InputFile> held;
  held.push_back(openInput("t.txt"));
  held.push_back(openInput("t.txt"));  // the first moves as the vector grows
  lines.clear();
  streamTextLines(held[0], [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"new"}));

}

// The same file written in place while it is read (longer, with the same
// bytes again, or with others at its own size: only its modification time
// tells) fails: what was
// read may be a mix of the two contents. Every reader of a whole file says
// so, also where the mix itself failed.
TEST(InputFile, AFileWrittenInPlaceWhileReadFails) {
  TestDir dir;
  const std::string changed = "Cannot read file: t.txt: the file changed while it was read";
  for (const char* rewritten : {"a\nb\nc\n", "a\n", "x\ny\n"}) {
    SCOPED_TRACE(rewritten);
    writeFile("t.txt", "a\nb\n");
    // A time of its own before the write, however coarse the file system's clock.
    std::filesystem::last_write_time("t.txt", std::filesystem::last_write_time("t.txt") - std::chrono::seconds(5));
    const InputFile file = openInput("t.txt");
    std::ofstream("t.txt", std::ios::binary | std::ios::in | std::ios::out) << rewritten;
    const auto failAtB = [](std::string_view line) {
      if (line.starts_with('b')) throw Error("line b failed");
    };
    EXPECT_EQ(failureOf([&] { streamTextLines(file, failAtB); }), changed);
    // The reader of lines with their line feeds, a template's, alike.
    EXPECT_EQ(failureOf([&] { streamLineFeedLines(file, failAtB); }), changed);
  }
  writeFile("t.txt", "a\nb\n");
  const InputFile file = openInput("t.txt");
  std::filesystem::last_write_time("t.txt", std::filesystem::last_write_time("t.txt") + std::chrono::seconds(5));
  try {
    streamTextLines(file, [](std::string_view) {});
    ADD_FAILURE() << "no failure";
  } catch (const Error& failure) {
    EXPECT_EQ(std::string(failure.what()), changed);
  }
}

#ifndef _WIN32
// With no descriptor to spare and no other file of ours open, an open that
// is refused for want of descriptors fails at once: there is nothing to wait
// for.
TEST(InputFile, NoDescriptorToSpareFailsAtOnce) {
#if PM_SANITIZED
  GTEST_SKIP() << "the sanitizers' own checks need descriptors of their own";
#endif
  TestDir dir;
  writeFile("t.txt", "x\n");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);  // a wait for ever ends the child by SIGALRM
    const int probe = ::open("/dev/null", O_RDONLY);  // the lowest free descriptor: all below it are open
    if (probe < 0) ::_exit(2);
    ::close(probe);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    limit.rlim_cur = static_cast<rlim_t>(probe);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    std::string failure = "no failure";
    try {
      openInput("t.txt");
    } catch (const std::exception& e) {
      failure = e.what();
    }
    ::_exit(failure == "Cannot open file: t.txt: Too many open files" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}
#endif

}  // namespace
