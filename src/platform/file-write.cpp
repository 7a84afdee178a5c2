#include "platform/file-write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/error.h"

#ifdef _WIN32
#include <io.h>
#define PM_O_BINARY O_BINARY
#else
#define PM_O_BINARY 0
#endif

#ifdef O_CLOEXEC
#define PM_O_CLOEXEC O_CLOEXEC
#else
#define PM_O_CLOEXEC 0
#endif

namespace fs = std::filesystem;

namespace {

std::string failure(const char* what, const std::string& path, int error) {
  return std::string(what) + ": " + path + ": " + std::strerror(error);
}

// Follows a chain of symbolic links to the file that is finally written.
std::string resolveLinks(const std::string& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(current, error))) return current.string();
    const fs::path target = fs::read_symlink(current, error);
    if (error) return current.string();
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current.string();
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

// One destination on its way: what is held for it between the two passes.
struct Prepared {
  std::string path;  // the file finally written, links followed
  std::string_view text;
  Kind kind = Kind::Named;
  int fd = -1;            // open descriptor, while one is held
  std::string temporary;  // the new file's hidden name, once it has one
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

// A new file cannot be made beside path.
Error newFileFailure(const std::string& path, int error) {
  std::string message = failure("Cannot open file", path, error);
  if (error == EACCES || error == EPERM || error == EROFS) {
    message += " (no new file can be made in its directory, which replacing the file needs)";
  }
  return Error(message);
}

// Closes what is still open and removes every new file that has a name; an
// unnamed one goes with its descriptor.
void discard(std::vector<Prepared>& files) noexcept {
  for (Prepared& f : files) {
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    if (!f.temporary.empty()) ::unlink(f.temporary.c_str());
    f.temporary.clear();
  }
}

#ifdef O_TMPFILE
std::string directoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Links an unnamed new file into its directory under a hidden name that is
// free; 0, or the error that stopped it.
int linkUnnamed(Prepared& f) {
  const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
  for (int n = 0; n < kNameTries; ++n) {
    const std::string name = temporaryName(f.path, n);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      f.temporary = name;
      return 0;
    }
    const int error = errno;
    if (error != EEXIST) {
      // Without /proc: through the descriptor itself, which needs a privilege.
      if (::linkat(f.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
        f.temporary = name;
        return 0;
      }
      if (errno != EEXIST) return error;
    }
  }
  return EEXIST;
}

// Turns an unnamed new file into a named one and gives up its descriptor.
void nameAndClose(Prepared& f) {
  if (const int error = linkUnnamed(f)) throw Error(failure("Cannot close file", f.path, error));
  const int fd = f.fd;
  f.fd = -1;
  f.kind = Kind::Named;
  if (::close(fd) != 0) throw Error(failure("Cannot close file", f.path, errno));
}
#endif

// open() that, at the open-files limit, frees the descriptor of an earlier
// unnamed new file (naming and closing it) and tries again. Sets errno as
// open() does when it fails.
template <class Open>
int openMakingRoom(std::span<Prepared> earlier, Open open) {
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
    nameAndClose(*holder);
#else
    return -1;
#endif
  }
}

// Opens a new file in the destination's directory: unnamed where the file
// system has them, else under the first free hidden name.
void makeNewFile(Prepared& f, std::span<Prepared> earlier) {
#ifdef O_TMPFILE
  const std::string dir = directoryOf(f.path);
  f.fd = openMakingRoom(earlier, [&] { return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
  if (f.fd >= 0) {
    f.kind = Kind::Unnamed;
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw newFileFailure(f.path, errno);
#endif
  for (int n = 0; n < kNameTries; ++n) {
    const std::string name = temporaryName(f.path, n);
    const int fd = openMakingRoom(earlier, [&] {
      return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | PM_O_BINARY | PM_O_CLOEXEC, 0666);
    });
    if (fd >= 0) {
      f.kind = Kind::Named;
      f.fd = fd;
      f.temporary = name;
      return;
    }
    if (errno != EEXIST) throw newFileFailure(f.path, errno);
  }
  throw newFileFailure(f.path, EEXIST);
}

// The first pass for files[i]: everything short of touching the destination.
void prepare(std::vector<Prepared>& files, std::size_t i) {
  Prepared& f = files[i];
  const std::span<Prepared> earlier(files.data(), i);
  const auto openDestination = [&] {
    return openMakingRoom(earlier, [&] { return ::open(f.path.c_str(), O_WRONLY | PM_O_BINARY | PM_O_CLOEXEC); });
  };

  struct stat old {};
  const bool exists = ::stat(f.path.c_str(), &old) == 0;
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
  if (exists) {
    // Replacing a file only takes its directory's permission; it is refused
    // all the same when the file itself may not be written.
    const int fd = openDestination();
    if (fd < 0) throw Error(failure("Cannot open file", f.path, errno));
    ::close(fd);
  }

  makeNewFile(f, earlier);
  writeAll(f.fd, f.text, f.path);
#ifndef _WIN32
  if (exists) {
    // Keep what the old file had; a failure to take over the owner (not
    // running as root) leaves the writer's own, as a fresh file would have.
    (void)::fchown(f.fd, old.st_uid, old.st_gid);
    if (::fchmod(f.fd, old.st_mode & 07777) != 0) throw Error(failure("writeFrom failed", f.path, errno));
  }
#endif
  if (f.kind == Kind::Named) {
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) throw Error(failure("Cannot close file", f.path, errno));
  }
}

// The second pass for one file: it takes the destination's place.
void place(Prepared& f) {
  if (f.kind == Kind::Direct) {
    writeAll(f.fd, f.text, f.path);
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) throw Error(failure("Cannot close file", f.path, errno));
    return;
  }
#ifdef O_TMPFILE
  if (f.kind == Kind::Unnamed) nameAndClose(f);
#endif
  std::error_code error;
  fs::rename(f.temporary, f.path, error);
  if (error) throw Error("Cannot close file: " + f.path + ": " + error.message());
  f.temporary.clear();
}

}  // namespace

void writeTextFiles(const std::vector<FileText>& files) {
  std::vector<Prepared> prepared;
  prepared.reserve(files.size());
  for (const FileText& file : files) prepared.push_back({resolveLinks(file.path), file.text, Kind::Named, -1, {}});
  try {
    for (std::size_t i = 0; i < prepared.size(); ++i) prepare(prepared, i);
    for (Prepared& f : prepared) place(f);
  } catch (...) {
    discard(prepared);
    throw;
  }
}
