#include "platform/file-write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/error.h"
#include "platform/leftover-sweep.h"
#include "platform/replace-system.h"
#include "platform/signal-cleanup.h"

// Windows translates line ends unless told not to.
#ifdef O_BINARY
#define PM_O_BINARY O_BINARY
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

// A failure of writing path's new content, told as the user meets it.
std::string writeFailure(const std::string& path, int error) {
  return path + ": cannot write: " + std::strerror(error);
}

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
      throw Error(writeFailure(path, errno));
    }
    if (written == 0) throw Error(writeFailure(path, ENOSPC));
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

// The new file takes over the old one's permission bits (and owner, where
// allowed).
void takeOverMode(const Prepared& f, const struct stat& old) {
  if (const int error = takeOverModeAndOwner(f.fd, old)) throw Error(writeFailure(f.path, error));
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
  if (f.existed) takeOverMode(f, made);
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
  if (exists) takeOverMode(f, old);
  if (f.kind == Kind::Named) closeNamed(f);
}

// A device or pipe: written through itself, which cannot be taken back.
void writeDirect(Prepared& f) {
  writeAll(f.fd, f.text, f.path);
  const int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) throw Error(failure("Cannot close file", f.path, errno));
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

// The leftovers of earlier calls beside these destinations go.
void removeLeftoversBeside(const std::vector<Prepared>& files) noexcept {
  std::array<const std::string*, kMaxFilesPerWrite> paths{};
  for (std::size_t i = 0; i < files.size(); ++i) paths[i] = &files[i].path;
  removeLeftovers(std::span(paths.data(), files.size()));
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
    removeLeftoversBeside(prepared);
    throw;
  }
  removeLeftoversBeside(prepared);
}
