#pragma once

// The system calls a file system without hard links and without swapping
// two names refuses (vfat, exFAT, many network file systems), refused for a
// whole process by a seccomp filter: link and linkat fail (with EPERM, as on
// vfat, or another error), and renameat2 with any of the given flags fails with EINVAL. Linux
// on x86-64 and aarch64 only (PM_HAVE_REFUSED_CALLS); meant for a forked
// child, since a filter cannot be taken off again and goes on to every
// program the process runs.
//
// On x86-64, where rename() has a system call of its own, that call may
// fail too (with renameError), while renameat2 goes on: a rename that
// fails after the one before it succeeded.

#include <cerrno>

struct RefusedCalls {
  bool links = true;         // link and linkat, with linkError
  int linkError = EPERM;
  unsigned renameFlags = 0;  // renameat2 with any of these, with EINVAL
  int renameError = 0;       // rename(), with this error; 0: not refused
};

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#define PM_HAVE_REFUSED_CALLS 1

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

// Installs the filter; true once the refusals are seen in force (false also
// for a renameError where rename() has no system call of its own).
inline bool refuseCalls(const RefusedCalls& refused) {
  constexpr unsigned kNoCall = ~0u;
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
  constexpr unsigned kLink = __NR_link;  // glibc's link() has a system call of its own here
  const unsigned rename = refused.renameError != 0 ? __NR_rename : kNoCall;
#else
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
  constexpr unsigned kLink = __NR_linkat;  // no link system call: linkat checked twice
  const unsigned rename = kNoCall;
  if (refused.renameError != 0) return false;
#endif
  const unsigned linkat = refused.links ? __NR_linkat : kNoCall;
  const unsigned link = refused.links ? kLink : kNoCall;
  constexpr unsigned char kAllow = 9, kPermission = 10, kInvalid = 11, kRenameError = 12;
  // The low half of renameat2's flags, on these little-endian systems.
  constexpr unsigned kFlags = offsetof(struct seccomp_data, args) + 4 * sizeof(__u64);
  const unsigned linkError = static_cast<unsigned>(refused.linkError) & SECCOMP_RET_DATA;
  const unsigned renameError = static_cast<unsigned>(refused.renameError) & SECCOMP_RET_DATA;
  struct sock_filter program[] = {
      /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, kAllow - 2),
      /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      /* 3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, linkat, kPermission - 4, 0),
      /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, link, kPermission - 5, 0),
      /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, rename, kRenameError - 6, 0),
      /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, kAllow - 7),
      /* 7 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlags),
      /* 8 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, refused.renameFlags, kInvalid - 9, kAllow - 9),
      /* 9 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      /* 10 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | linkError),
      /* 11 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
      /* 12 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | renameError),
  };
  struct sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) return false;
  // Names that do not exist: without the filter the system would say so.
  const char* missing = "/nonexistent/refused-calls-probe";
  const bool linkRefused = !refused.links || (::link(missing, missing) != 0 && errno == refused.linkError);
  // One flag alone, which the system itself would take.
  const unsigned one = refused.renameFlags & (~refused.renameFlags + 1);
  const bool flagRefused =
      one == 0 || (::syscall(SYS_renameat2, AT_FDCWD, missing, AT_FDCWD, missing, one) != 0 && errno == EINVAL);
  const bool renameRefused =
      refused.renameError == 0 || (::rename(missing, missing) != 0 && errno == refused.renameError);
  return linkRefused && flagRefused && renameRefused;
}

#endif
