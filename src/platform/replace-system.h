#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

// What replacing files asks of the system where POSIX and Windows differ as a
// whole: replace-system-posix.cpp or replace-system-windows.cpp, as the build
// chooses.

// The directory path is in: "." for a bare name.
inline std::string directoryOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Whether this process may remove path's name (and so rename over it). In a
// sticky directory (chmod +t, as /tmp) only the file's or the directory's
// owner may: a hard link made there to another user's file could not be
// removed again, so none is made, and the rename that follows fails as it
// would have. Windows has no such directories.
bool mayRemoveFromItsDirectory(const std::string& path);

// The new file open as fd takes over the permission bits and owner of the old
// one (old); a failure to take over the owner (not running as root) leaves
// the writer's own, as a fresh file would have. 0, or the error that kept
// the permission bits from being set. Windows files have neither to take.
int takeOverModeAndOwner(int fd, const struct stat& old);

// Whether no process of this number runs on this host.
bool processIsGone(long pid);
