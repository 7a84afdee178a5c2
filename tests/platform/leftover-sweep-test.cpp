#include "platform/leftover-sweep.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/error.h"
#include "platform/file-write.h"
#include "platform/write-test-helpers.h"
#include "test-dir.h"

namespace {

// A hidden file of a dead run beside a destination that is missing may be
// that destination's old file, moved aside by a run killed before its new
// file took the place: a call that fails keeps it, and the first that puts
// a file there removes it.
TEST(WriteTextFile, KeepsALeftoverWhoseDestinationIsMissing) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX processes and times";
#else
  std::fflush(nullptr);
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  TestDir dir;
  // Several of each, so that those of b.dat are not all listed first.
  std::set<std::string> kept;
  const std::time_t hourAgo = std::time(nullptr) - 3600;
  const timespec times[2] = {{hourAgo, 0}, {hourAgo, 0}};
  for (const char* base : {"a.dat", "b.dat"}) {
    for (int n = 0; n < 8; ++n) {
      const std::string leftover = std::string(".") + base + ".tmp-" + std::to_string(dead) + "-" + std::to_string(n);
      writeFile(leftover, "old\n");
      ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), times, 0), 0);
      if (base[0] == 'a') kept.insert(leftover);
    }
  }
  writeFile("b.dat", "old b\n");

  EXPECT_THROW(writeTextFiles({{"a.dat", "new a\n"}, {"b.dat", "new b\n"}, {"no-such-dir/x.dat", "x"}}), Error);
  kept.insert("b.dat");
  EXPECT_EQ(entriesIn("."), kept) << "the leftovers of b.dat, whose destination is there, go";
  writeTextFiles({{"a.dat", "new a\n"}});
  EXPECT_EQ(entriesIn("."), (std::set<std::string>{"a.dat", "b.dat"}));
#endif
}

}  // namespace
