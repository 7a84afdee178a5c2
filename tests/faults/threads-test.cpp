// A run starts no more threads than its inputs keep busy: a small model (a
// calibration's forward run) runs on the calling thread alone.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "faults/child-process.h"
#include "model-fixture.h"
#include "platform/features.h"
#include "test-dir.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>

namespace {

// From here on, the process (and the program it runs next) is killed by
// its first attempt to start a thread (clone or clone3).
bool killAtTheFirstThread() {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#else
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#endif
  struct sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
  };
  struct sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// The exit status of program (the binary unless given) run with these
// arguments where no thread can be started; -1 when it was killed for
// starting one (or any process: fork is a clone too).
int statusWithoutThreads(const std::vector<std::string>& args, const char* program = PM_BINARY) {
  return exitStatusOfChild([&] {
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet < 0 || ::dup2(quiet, 1) < 0) return 97;
    if (!killAtTheFirstThread()) return 98;
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    return 99;
  });
}

TEST(Faults, ASmallModelStartsNoThread) {
  // The sanitizers start threads of their own, and their larger frames ask
  // for a stack of its own.
  if (PM_SANITIZED) GTEST_SKIP() << "a sanitizer's own threads";
  TestDir dir;
  writeModel("small", 200, 50, 50);
  const Outputs clean = cleanRunOutputs({"small", "2"});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"small", "2"}, {"--strict", "small", "2"}, {"--check", "small", "2"}}) {
    writeOldOutputs();
    EXPECT_EQ(statusWithoutThreads(args), 0) << args[0];
    EXPECT_EQ(readOutputs(), args[0] == "--check" ? kOldOutputs : clean) << args[0];
  }
  // The refusal is in force: a shell that starts a process is killed.
  EXPECT_EQ(statusWithoutThreads({"-c", "/bin/true & wait"}, "/bin/sh"), -1);
}

}  // namespace
#endif
