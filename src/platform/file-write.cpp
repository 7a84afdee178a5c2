#include "platform/file-write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <thread>
#include <vector>

#include "platform/error.h"

#ifdef _WIN32
#include <io.h>
#define PM_O_BINARY O_BINARY
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>  // OpenProcess, for leftovers of runs that are gone
#else
#define PM_O_BINARY 0
#endif

#ifdef O_CLOEXEC
#define PM_O_CLOEXEC O_CLOEXEC
#else
#define PM_O_CLOEXEC 0
#endif

// glibc 2.28 and later declare renameat2 in <stdio.h>, with its flags.
#if defined(__linux__) && defined(RENAME_EXCHANGE) && defined(RENAME_NOREPLACE)
#define PM_HAVE_EXCHANGE 1
#endif

namespace fs = std::filesystem;

namespace {

std::string failure(const char* what, const std::string& path, int error) {
  return std::string(what) + ": " + path + ": " + std::strerror(error);
}

// ---------------------------------------------------------------------------
// The names to remove when a signal ends the run.
//
// A signal handler may run at any moment, on any thread, so the table is a
// fixed array that it reads without allocating. The writing code and a
// handler never use it at the same time: whoever sets `busy` from 0 to 1 has
// it. A handler that finds it taken leaves a note in `pending` and returns;
// the writing code, on letting go, sees the note and ends the run itself.
// This also makes the steps that must not be cut in two (creating a hidden
// file and noting its name; putting every new file in place and removing the
// old files' hidden names) whole as far as these signals go.

constexpr std::size_t kSlots = 2 * kMaxFilesPerWrite;  // a new file's name and the old file's hidden link
constexpr std::size_t kMaxPath = 4096;                 // the longest path Linux takes, with its NUL

struct NameSlot {
  bool used;
  char path[kMaxPath];
};

struct Registry {
  std::atomic<int> busy{0};
  std::atomic<int> pending{0};  // the signal that came while the writing code had the table
  NameSlot slots[kSlots];
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

Registry gRegistry;
int gHeldDepth = 0;  // nesting of SignalsHeld; only the writing thread touches it

#ifndef _WIN32
// Only calls a signal handler may make.
void removeRegisteredNames() noexcept {
  for (NameSlot& slot : gRegistry.slots) {
    if (!slot.used) continue;
    ::unlink(slot.path);
    slot.used = false;
  }
}

// With the table held: removes its names and ends the process by sig, as the
// signal's default action would have.
[[noreturn]] void endBySignal(int sig) noexcept {
  removeRegisteredNames();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
  // Inside a handler the signal is blocked until it returns: let it through.
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

void onEndingSignal(int sig) {
  // The note first: the writing code looks at it after letting go of the table.
  gRegistry.pending.store(sig);
  if (gRegistry.busy.exchange(1) != 0) return;
  endBySignal(sig);
}
#endif

// A handler on another thread has the table and is ending the process.
[[noreturn]] void waitForTheEnd() {
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// While one is alive, the table is the writing code's, and an ending signal
// waits until the last one goes.
struct SignalsHeld {
  SignalsHeld() {
    if (gHeldDepth++ > 0) return;
    if (gRegistry.busy.exchange(1) != 0) waitForTheEnd();
  }
  ~SignalsHeld() {
    if (--gHeldDepth > 0) return;
    gRegistry.busy.store(0);
#ifndef _WIN32
    if (const int sig = gRegistry.pending.load()) {
      if (gRegistry.busy.exchange(1) != 0) waitForTheEnd();
      endBySignal(sig);
    }
#endif
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// The slot now holding name, or -1 when the name is too long for one (no
// system call would take it either) or the table is full.
int registerName(const std::string& name) {
  SignalsHeld held;
  if (name.size() >= kMaxPath) return -1;
  for (std::size_t i = 0; i < kSlots; ++i) {
    NameSlot& slot = gRegistry.slots[i];
    if (slot.used) continue;
    std::memcpy(slot.path, name.c_str(), name.size() + 1);
    slot.used = true;
    return static_cast<int>(i);
  }
  return -1;
}

void unregisterName(int& slot) {
  SignalsHeld held;
  if (slot >= 0) gRegistry.slots[slot].used = false;
  slot = -1;
}

// ---------------------------------------------------------------------------

// The most symbolic links the system follows in one path (Linux MAXSYMLINKS).
constexpr int kMaxLinks = 40;

// Follows a chain of symbolic links to the file that is finally written, as
// the system would: a chain it refuses is refused here, rather than the link
// where the following stopped being replaced by a regular file. A device, a
// pipe, a terminal or a socket is written through the path as given, since
// it is never replaced: the system's open() follows the links there, /proc's
// too, whose targets ("pipe:[4841891]" for /dev/stdout on a pipe) name no
// file that a path could reach.
std::string resolveLinks(const std::string& path) {
  struct stat any {};
  if (::stat(path.c_str(), &any) != 0) {
    if (errno == ELOOP) throw Error(failure("Cannot open file", path, ELOOP));
  } else if (!S_ISREG(any.st_mode) && !S_ISDIR(any.st_mode)) {
    return path;
  }
  fs::path current = path;
  for (int hops = 0;; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(current, error))) return current.string();
    if (hops == kMaxLinks) throw Error(failure("Cannot open file", path, ELOOP));
    const fs::path target = fs::read_symlink(current, error);
    if (error) return current.string();
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
}

void writeAll(int fd, std::string_view text, const std::string& path) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // Bounded chunks: some systems refuse single writes above 2 GiB.
    const std::size_t chunk = left < (1u << 30) ? left : (1u << 30);
    const auto written = ::write(fd, p, static_cast<unsigned>(chunk));
    if (written < 0) {
      if (errno == EINTR) continue;
      throw Error(failure("writeFrom failed", path, errno));
    }
    if (written == 0) throw Error(failure("writeFrom failed", path, ENOSPC));
    p += written;
    left -= static_cast<std::size_t>(written);
  }
}

enum class Kind {
  Direct,   // a device or pipe, written through its own descriptor
  Unnamed,  // a new file without a name yet (O_TMPFILE), still open
  Named,    // a new file under a hidden name, closed once written
};

// How a new file that has taken its destination's place is put back.
enum class Undo {
  None,        // not in place
  Exchanged,   // swapped: the old file sits under the new file's hidden name
  Linked,      // renamed over the old file, which keeps a hidden hard link
  MovedAside,  // the old file renamed to a hidden name, the new one then renamed to its place
  Created,     // there was no old file: removing the new one is the way back
  Impossible,  // renamed over an old file that could not be kept
};

// One destination on its way: what is held for it between the passes.
struct Prepared {
  std::string given;  // the path as the caller named it
  std::string path;   // the file finally written, links followed
  std::string_view text;
  Kind kind = Kind::Named;
  int fd = -1;            // open descriptor, while one is held
  std::string temporary;  // the new file's hidden name, once it has one
  int slot = -1;          // where the table of names holds `temporary`
  bool existed = false;   // a regular file was there when the new one was made
  int oldFd = -1;         // held on the old file while it is replaced
  Undo undo = Undo::None;
  std::string oldLink;  // the old file's hidden name (a hard link, or the file moved aside)
  int oldLinkSlot = -1;
};

// Names taken by someone else are skipped; this many in a row is no accident.
constexpr int kNameTries = 1000;

// ".NAME.tmp-PID-N" beside the destination.
std::string temporaryName(const std::string& path, int n) {
  const fs::path target(path);
  std::string name = ".";
  name += target.filename().string();
  name += ".tmp-";
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(n);
  return (target.parent_path() / name).string();
}

std::string directoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// The directory is there for a process inside it (the working directory),
// but no longer has a name.
bool directoryWasDeleted(const std::string& path) {
  struct stat dir {};
  return ::stat(directoryOf(path).c_str(), &dir) == 0 && dir.st_nlink == 0;
}

constexpr const char* kDirectoryDeleted = " (its directory was deleted during the run)";

// A new file cannot be made beside f.path.
Error newFileFailure(const Prepared& f, int error) {
  // Linux refuses new files in a deleted directory with EPERM (O_TMPFILE) or
  // ENOENT, which would wrongly point at permissions, or at a directory that
  // was never there.
  if (directoryWasDeleted(f.path) || (f.existed && error == ENOENT)) {
    return Error(failure("Cannot open file", f.path, ENOENT) + kDirectoryDeleted);
  }
  std::string message = failure("Cannot open file", f.path, error);
  if (error == EACCES || error == EPERM || error == EROFS) {
    message += " (no new file can be made in its directory, which replacing the file needs)";
  }
  return Error(message);
}

// Notes the hidden name just made for f's new file.
void keepTemporary(Prepared& f, const std::string& name) {
  f.temporary = name;
  f.slot = registerName(name);
  if (f.slot < 0) throw Error(failure("Cannot open file", f.path, ENAMETOOLONG));
}

// The flags of a new file under a hidden name: made here, or refused.
constexpr int kHiddenFileFlags = O_WRONLY | O_CREAT | O_EXCL | PM_O_BINARY | PM_O_CLOEXEC;

// Opens a new file under the first free hidden name beside f.path and notes
// the name; openFile(name) opens one (making room at the open-files limit,
// where the caller can).
template <class OpenFile>
void openHiddenFile(Prepared& f, OpenFile openFile) {
  for (int n = 0; n < kNameTries; ++n) {
    const std::string name = temporaryName(f.path, n);
    // Made and noted in one step, as far as a signal goes.
    SignalsHeld held;
    const int fd = openFile(name);
    if (fd >= 0) {
      f.kind = Kind::Named;
      f.fd = fd;
      keepTemporary(f, name);
      return;
    }
    if (errno != EEXIST) throw newFileFailure(f, errno);
  }
  throw newFileFailure(f, EEXIST);
}

// The new file takes over what the old one had; a failure to take over the
// owner (not running as root) leaves the writer's own, as a fresh file would
// have.
void takeOverModeAndOwner(const Prepared& f, const struct stat& old) {
#ifdef _WIN32
  (void)f;
  (void)old;
#else
  (void)::fchown(f.fd, old.st_uid, old.st_gid);
  if (::fchmod(f.fd, old.st_mode & 07777) != 0) throw Error(failure("writeFrom failed", f.path, errno));
#endif
}

// Gives up the descriptor of a new file that has its hidden name.
void closeNamed(Prepared& f) {
  const int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) throw Error(failure("Cannot close file", f.path, errno));
}

#ifdef O_TMPFILE
// Links an unnamed new file into its directory under a hidden name that is
// free; 0, or the error that stopped it.
int linkUnnamed(Prepared& f) {
  const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
  for (int n = 0; n < kNameTries; ++n) {
    const std::string name = temporaryName(f.path, n);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      keepTemporary(f, name);
      return 0;
    }
    const int error = errno;
    if (error != EEXIST) {
      // Without /proc: through the descriptor itself, which needs a privilege.
      if (::linkat(f.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
        keepTemporary(f, name);
        return 0;
      }
      if (errno != EEXIST) return error;
    }
  }
  return EEXIST;
}

// The errors of a system that makes unnamed files but will not link them
// in: a file system without hard links (vfat, exFAT), or one whose links
// are forbidden to this process.
bool linkingRefused(int error) { return error == EPERM || error == EOPNOTSUPP || error == EXDEV || error == ENOSYS; }

// Where an unnamed new file cannot be linked in, its text goes again to a
// new file under a hidden name, which takes over the unnamed file's
// permission bits and owner (those of the old file).
void rewriteUnderHiddenName(Prepared& f) {
  struct stat made {};
  if (::fstat(f.fd, &made) != 0) throw Error(failure("Cannot close file", f.path, errno));
  // Closed first: at the open-files limit its descriptor is the one to spare.
  ::close(f.fd);
  f.fd = -1;
  openHiddenFile(f, [](const std::string& name) { return ::open(name.c_str(), kHiddenFileFlags, 0666); });
  writeAll(f.fd, f.text, f.path);
  if (f.existed) takeOverModeAndOwner(f, made);
  closeNamed(f);
}

// Turns an unnamed new file into a named one and gives up its descriptor.
// Once linking one in has been refused, the call's later new files are made
// under hidden names from the start.
void nameAndClose(Prepared& f, WriteMethods& methods) {
  SignalsHeld held;  // the name is in the table before a signal can see it
  if (methods.unnamedFiles) {
    const int error = linkUnnamed(f);
    if (error == 0) {
      f.kind = Kind::Named;
      closeNamed(f);
      return;
    }
    if (directoryWasDeleted(f.path)) throw Error(failure("Cannot close file", f.path, ENOENT) + kDirectoryDeleted);
    if (!linkingRefused(error)) throw Error(failure("Cannot close file", f.path, error));
    methods.unnamedFiles = false;
  }
  rewriteUnderHiddenName(f);
}
#endif

// open() that, at the open-files limit, frees the descriptor of an earlier
// unnamed new file (naming and closing it) and tries again. Sets errno as
// open() does when it fails.
template <class Open>
int openMakingRoom(std::span<Prepared> earlier, WriteMethods& methods, Open open) {
  for (;;) {
    const int fd = open();
    if (fd >= 0) return fd;
    const int error = errno;
    if (error != EMFILE && error != ENFILE) return -1;
    Prepared* holder = nullptr;
    for (Prepared& f : earlier) {
      if (f.kind == Kind::Unnamed && f.fd >= 0) {
        holder = &f;
        break;
      }
    }
    if (holder == nullptr) {
      errno = error;
      return -1;
    }
#ifdef O_TMPFILE
    nameAndClose(*holder, methods);
#else
    (void)methods;
    return -1;
#endif
  }
}

// Opens a new file in the destination's directory: unnamed where the file
// system has them, else under the first free hidden name.
void makeNewFile(Prepared& f, std::span<Prepared> earlier, WriteMethods& methods) {
#ifdef O_TMPFILE
  if (methods.unnamedFiles) {
    const std::string dir = directoryOf(f.path);
    f.fd = openMakingRoom(earlier, methods,
                          [&] { return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
    if (f.fd >= 0) {
      f.kind = Kind::Unnamed;
      return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw newFileFailure(f, errno);
  }
#endif
  openHiddenFile(f, [&](const std::string& name) {
    return openMakingRoom(earlier, methods, [&] { return ::open(name.c_str(), kHiddenFileFlags, 0666); });
  });
}

// The first pass for files[i]: everything short of touching the destination.
void prepare(std::vector<Prepared>& files, std::size_t i, WriteMethods& methods) {
  Prepared& f = files[i];
  const std::span<Prepared> earlier(files.data(), i);
  const auto openDestination = [&] {
    return openMakingRoom(earlier, methods,
                          [&] { return ::open(f.path.c_str(), O_WRONLY | PM_O_BINARY | PM_O_CLOEXEC); });
  };

  struct stat old {};
  const bool exists = ::stat(f.path.c_str(), &old) == 0;
  if (!exists && errno == ELOOP) throw Error(failure("Cannot open file", f.given, ELOOP));
  if (exists && !S_ISREG(old.st_mode)) {
    f.kind = Kind::Direct;
    f.fd = openDestination();
    if (f.fd < 0) {
      // Windows refuses to open a directory at all ("Permission denied");
      // report it as Linux does, as the readers do.
      const int error = S_ISDIR(old.st_mode) && errno == EACCES ? EISDIR : errno;
      throw Error(failure("Cannot open file", f.path, error));
    }
    return;
  }
  f.existed = exists;
  if (exists) {
    // Replacing a file only takes its directory's permission; it is refused
    // all the same when the file itself may not be written.
    const int fd = openDestination();
    if (fd < 0) throw Error(failure("Cannot open file", f.path, errno));
    ::close(fd);
  }

  makeNewFile(f, earlier, methods);
  writeAll(f.fd, f.text, f.path);
  if (exists) takeOverModeAndOwner(f, old);
  if (f.kind == Kind::Named) closeNamed(f);
}

// A device or pipe: written through itself, which cannot be taken back.
void writeDirect(Prepared& f) {
  writeAll(f.fd, f.text, f.path);
  const int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) throw Error(failure("Cannot close file", f.path, errno));
}

// Whether this process may remove path's name (and so rename over it). In a
// sticky directory (chmod +t, as /tmp) only the file's or the directory's
// owner may: a hard link made there to another user's file could not be
// removed again, so none is made, and the rename that follows fails as it
// would have.
bool mayRemoveFromItsDirectory(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return true;
#else
  struct stat dir {};
  struct stat file {};
  if (::stat(directoryOf(path).c_str(), &dir) != 0 || ::lstat(path.c_str(), &file) != 0) return true;
  const uid_t self = ::geteuid();
  return !(dir.st_mode & S_ISVTX) || self == 0 || file.st_uid == self || dir.st_uid == self;
#endif
}

// Renames from to to where nothing is there yet.
std::error_code renameNoReplace(const std::string& from, const std::string& to) {
#ifdef PM_HAVE_EXCHANGE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::error_code(errno, std::generic_category());
#endif
  // A file system that cannot refuse for us: the names are this process's
  // own (they carry its PID), so only a leftover of a run long gone can be
  // in the way, and nobody is making one now.
  std::error_code error;
  if (fs::symlink_status(to, error).type() != fs::file_type::not_found) {
    return error ? error : std::make_error_code(std::errc::file_exists);
  }
  fs::rename(from, to, error);
  return error;
}

// Keeps the old file at f.path under the first free hidden name, by keep(name):
// the system's refusal, or file_exists when every hidden name is taken.
template <class Keep>
std::error_code keepOldUnderHiddenName(Prepared& f, Keep keep) {
  for (int n = 0; n < kNameTries; ++n) {
    const std::string name = temporaryName(f.path, n);
    const std::error_code error = keep(name);
    if (!error) {
      f.oldLink = name;
      f.oldLinkSlot = registerName(name);
      return {};
    }
    if (error != std::errc::file_exists) return error;
  }
  return std::make_error_code(std::errc::file_exists);
}

// Keeps the old file at f.path under a hidden hard link; the system's
// refusal where the file system has none, or file_exists when every hidden
// name is taken.
std::error_code linkOld(Prepared& f) {
  return keepOldUnderHiddenName(f, [&](const std::string& name) {
    std::error_code error;
    fs::create_hard_link(f.path, name, error);
    return error;
  });
}

// Moves the old file at f.path to a free hidden name, which needs no hard
// link; the system's error, or none.
std::error_code moveOldAside(Prepared& f) {
  return keepOldUnderHiddenName(f, [&](const std::string& name) { return renameNoReplace(f.path, name); });
}

// Renames the new file over the destination, keeping the old file under a
// hidden name for putting it back: a hard link to it, or, on a file system
// without hard links (vfat, exFAT, many network file systems), the old file
// itself renamed aside first. The system's text of the failure, or empty.
std::string replaceKeepingOld(Prepared& f) {
  std::error_code error;
  const bool old = fs::is_regular_file(fs::symlink_status(f.path, error));
  bool aside = false;
  if (old && mayRemoveFromItsDirectory(f.path)) {
    // Every hidden name taken (by others) leaves none to move the old file
    // to either: it is replaced without being kept, as it always was.
    const std::error_code linked = linkOld(f);
    if (linked && linked != std::errc::file_exists) {
      // Moved aside, the old file is under no name of its own until the new
      // one is in place: a kill -9 just then leaves it only under the hidden
      // name, which the removal of leftovers keeps while the destination is
      // missing.
      const std::error_code moved = moveOldAside(f);
      if (moved && moved != std::errc::file_exists) return moved.message();
      aside = !moved;
    }
  }
  fs::rename(f.temporary, f.path, error);
  if (error) {
    std::string problem = error.message();
    if (aside) {
      // Where nothing took the place meanwhile.
      const std::error_code back = renameNoReplace(f.oldLink, f.path);
      // Left where it is rather than lost: the only name the old file has.
      if (back) {
        problem += " (its old content is kept as " + f.oldLink + ": moving it back failed: " + back.message() + ")";
      }
    } else if (!f.oldLink.empty()) {
      ::unlink(f.oldLink.c_str());
    }
    f.oldLink.clear();
    unregisterName(f.oldLinkSlot);
    return problem;
  }
  f.temporary.clear();
  unregisterName(f.slot);
  f.undo = !old ? Undo::Created : aside ? Undo::MovedAside : f.oldLink.empty() ? Undo::Impossible : Undo::Linked;
  return {};
}

// Puts f's new file in its destination's place; the system's text of the
// failure, or empty.
std::string replace(Prepared& f, const WriteMethods& methods) {
#ifdef PM_HAVE_EXCHANGE
  for (int tries = 0; methods.exchange && tries < kNameTries; ++tries) {
    if (::renameat2(AT_FDCWD, f.temporary.c_str(), AT_FDCWD, f.path.c_str(), RENAME_EXCHANGE) == 0) {
      f.undo = Undo::Exchanged;  // the old file is under f.temporary now, still in the table
      return {};
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) break;  // no swapping here
    if (error != ENOENT) return std::strerror(error);
    // No old file to swap with: a rename that replaces nothing, so that one
    // made meanwhile by someone else is swapped with instead.
    if (::renameat2(AT_FDCWD, f.temporary.c_str(), AT_FDCWD, f.path.c_str(), RENAME_NOREPLACE) == 0) {
      f.temporary.clear();
      unregisterName(f.slot);
      f.undo = Undo::Created;
      return {};
    }
    error = errno;
    if (error == EINVAL || error == ENOSYS) break;
    if (error != EEXIST) return std::strerror(error);
  }
#else
  (void)methods;
#endif
  return replaceKeepingOld(f);
}

// Undoes a replacement; the system's text of what went wrong, or empty.
std::string putBack(Prepared& f) {
  std::string problem;
  std::error_code error;
  switch (f.undo) {
    case Undo::None:
      break;
    case Undo::Exchanged:
#ifdef PM_HAVE_EXCHANGE
      if (::renameat2(AT_FDCWD, f.temporary.c_str(), AT_FDCWD, f.path.c_str(), RENAME_EXCHANGE) != 0) {
        problem = std::strerror(errno);
      }
#endif
      // Now the new file, or the old one that could not return: either way
      // nothing to leave behind.
      ::unlink(f.temporary.c_str());
      f.temporary.clear();
      unregisterName(f.slot);
      break;
    case Undo::Linked:
    case Undo::MovedAside:
      fs::rename(f.oldLink, f.path, error);
      if (error) {
        problem = error.message();
        ::unlink(f.oldLink.c_str());
      }
      f.oldLink.clear();
      unregisterName(f.oldLinkSlot);
      break;
    case Undo::Created:
      fs::remove(f.path, error);
      if (error) problem = error.message();
      break;
    case Undo::Impossible:
      problem = "its old content could not be kept (no hard link in its directory)";
      break;
  }
  f.undo = Undo::None;
  return problem;
}

// Closes what is still open and removes every hidden name still held; an
// unnamed new file goes with its descriptor. A file already in place (a
// failure while a message was being made) is put back first, since its
// hidden name may hold the old file.
void discard(std::vector<Prepared>& files) noexcept {
  SignalsHeld held;
  for (std::size_t i = files.size(); i-- > 0;) {
    Prepared& f = files[i];
    try {
      putBack(f);
    } catch (...) {
      // Out of memory for the text of a failure: the putting back is done.
    }
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    if (f.oldFd >= 0) ::close(f.oldFd);
    f.oldFd = -1;
    if (!f.temporary.empty()) ::unlink(f.temporary.c_str());
    f.temporary.clear();
    unregisterName(f.slot);
    if (!f.oldLink.empty()) ::unlink(f.oldLink.c_str());
    f.oldLink.clear();
    unregisterName(f.oldLinkSlot);
  }
}

// What became of the other files after files[failed] could not be put in
// place: every earlier one is put back, in reverse order.
std::string putBackBefore(std::vector<Prepared>& files, std::size_t failed) {
  std::string stays;
  for (std::size_t i = failed; i-- > 0;) {
    const std::string problem = putBack(files[i]);
    if (problem.empty()) continue;
    if (!stays.empty()) stays += "; ";
    stays += files[i].path + " stays replaced: putting it back failed: " + problem;
  }
  if (!stays.empty()) return " (" + stays + ")";
  bool direct = false;
  for (const Prepared& f : files) direct = direct || f.kind == Kind::Direct;
  if (direct) return " (every output that is a file was left as it was)";
  if (files.size() == 2) return " (both outputs were left as they were)";
  if (files.size() == 1) return " (the output was left as it was)";
  return " (every output was left as it was)";
}

// The last pass: every new file takes its destination's place, or none does.
void putInPlace(std::vector<Prepared>& files, WriteMethods& methods) {
#ifdef O_PATH
  // Removing the last name of a large file frees its data inside that system
  // call, for milliseconds; with a descriptor held the data goes at close,
  // after the hidden names are gone. Only a help: at the open-files limit
  // there is none.
  for (Prepared& f : files) {
    if (f.kind != Kind::Direct && f.existed) f.oldFd = ::open(f.path.c_str(), O_PATH | O_CLOEXEC);
  }
#endif
  {
    SignalsHeld held;
#ifdef O_TMPFILE
    // Named only now, so that a kill -9 before this point leaves no file.
    for (Prepared& f : files) {
      if (f.kind == Kind::Unnamed) nameAndClose(f, methods);
    }
#endif
    for (std::size_t i = 0; i < files.size(); ++i) {
      Prepared& f = files[i];
      if (f.kind == Kind::Direct) continue;
      const std::string problem = replace(f, methods);
      if (problem.empty()) continue;
      std::string message = "Cannot replace file: " + f.path + ": " + problem;
      if (directoryWasDeleted(f.path)) message += kDirectoryDeleted;
      throw Error(message + putBackBefore(files, i));
    }
    // All in place: the old files' hidden names go.
    for (Prepared& f : files) {
      if (f.undo == Undo::Exchanged) {
        ::unlink(f.temporary.c_str());
        f.temporary.clear();
        unregisterName(f.slot);
      } else if (f.undo == Undo::Linked || f.undo == Undo::MovedAside) {
        ::unlink(f.oldLink.c_str());
        f.oldLink.clear();
        unregisterName(f.oldLinkSlot);
      }
    }
  }
  for (Prepared& f : files) {
    if (f.oldFd >= 0) ::close(f.oldFd);
    f.oldFd = -1;
  }
}

// Whether no process of this number runs on this host.
bool processIsGone(long pid) {
#ifdef _WIN32
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  const bool gone = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return gone;
#else
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

// The PID of name when it is ".BASE.tmp-PID-N" (digits only), else 0.
long leftoverPid(std::string_view name, std::string_view base) {
  const std::string_view prefix = ".tmp-";
  if (name.size() < 1 + base.size() + prefix.size() || name[0] != '.' || name.substr(1, base.size()) != base ||
      name.substr(1 + base.size(), prefix.size()) != prefix) {
    return 0;
  }
  std::size_t at = 1 + base.size() + prefix.size();
  // A run of at most nine digits, so that it fits a long anywhere.
  const auto number = [&](long& value) {
    const std::size_t start = at;
    value = 0;
    while (at < name.size() && at - start < 9 && name[at] >= '0' && name[at] <= '9') {
      value = 10 * value + (name[at++] - '0');
    }
    return at > start;
  };
  long pid = 0;
  long n = 0;
  if (!number(pid) || at >= name.size() || name[at++] != '-' || !number(n) || at != name.size()) return 0;
  return pid;
}

// Removes what calls of runs that died (a kill -9, a crash, a power cut) left
// beside the destinations: the hidden files of the destinations' own names
// that nobody touched for ten minutes and whose run is gone. Silent.
void removeLeftovers(const std::vector<Prepared>& files) noexcept {
  constexpr auto kAge = std::chrono::minutes(10);
  try {
    std::vector<std::string> listed;
    for (const Prepared& f : files) {
      const std::string dir = directoryOf(f.path);
      bool seen = false;
      for (const std::string& d : listed) seen = seen || d == dir;
      if (seen) continue;
      listed.push_back(dir);
      std::vector<std::string> bases;
      for (const Prepared& g : files) {
        if (directoryOf(g.path) == dir) bases.push_back(fs::path(g.path).filename().string());
      }
      std::error_code error;
      const auto now = fs::file_time_type::clock::now();
      for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        long pid = 0;
        const std::string* destination = nullptr;
        for (const std::string& base : bases) {
          if (pid != 0) break;
          pid = leftoverPid(name, base);
          destination = &base;
        }
        if (pid <= 0) continue;
        std::error_code ignored;
        if (!fs::is_regular_file(fs::symlink_status(it->path(), ignored))) continue;
        // With its destination missing it may be the old file itself, moved
        // aside by a run killed before its new file took the place.
        if (!fs::exists(fs::symlink_status(fs::path(dir) / *destination, ignored))) continue;
        const auto modified = fs::last_write_time(it->path(), ignored);
        if (ignored || now - modified <= kAge) continue;
        if (!processIsGone(pid)) continue;
        fs::remove(it->path(), ignored);
      }
    }
  } catch (...) {
    // Out of memory while listing: the leftovers wait for a later run.
  }
}

}  // namespace

void writeTextFiles(const std::vector<FileText>& files, WriteMethods methods) {
  if (files.size() > kMaxFilesPerWrite) {
    throw Error("Cannot open file: " + files[kMaxFilesPerWrite].path + ": more than " +
                std::to_string(kMaxFilesPerWrite) + " files in one write");
  }
  std::vector<Prepared> prepared;
  prepared.reserve(files.size());
  try {
    for (const FileText& file : files) {
      Prepared f;
      f.given = file.path;
      f.path = resolveLinks(file.path);
      f.text = file.text;
      prepared.push_back(std::move(f));
    }
    for (std::size_t i = 0; i < prepared.size(); ++i) prepare(prepared, i, methods);
    for (Prepared& f : prepared) {
      if (f.kind == Kind::Direct) writeDirect(f);
    }
    putInPlace(prepared, methods);
  } catch (...) {
    discard(prepared);
    removeLeftovers(prepared);
    throw;
  }
  removeLeftovers(prepared);
}

void removeTemporariesOnSignals() {
#ifndef _WIN32
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, other);
    // A handler that only leaves its note returns into the interrupted call.
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, nullptr);
  }
#endif
}
