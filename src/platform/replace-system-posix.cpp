/*
 * Asks the kernel afresh on each call about owners, permission bits and processes, keeping no
 * state.
 */
#include "platform/replace-system.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool mayRemoveFromItsDirectory(const std::string& path) {
  struct stat dir {};
  struct stat file {};
  if (::stat(directoryOf(path).c_str(), &dir) != 0 || ::lstat(path.c_str(), &file) != 0) return true;
  const uid_t self = ::geteuid();
  return !(dir.st_mode & S_ISVTX) || self == 0 || file.st_uid == self || dir.st_uid == self;
}

int takeOverModeAndOwner(int fd, const struct stat& old) {
  (void)::fchown(fd, old.st_uid, old.st_gid);
  // Set after fchown, which may clear the set-user-ID and set-group-ID bits.
  return ::fchmod(fd, old.st_mode & 07777) != 0 ? errno : 0;
}

// Signal 0 only probes: EPERM means the process exists.
bool processIsGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }
