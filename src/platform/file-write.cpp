#include "platform/file-write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/error.h"

#ifdef _WIN32
#include <io.h>
#define PM_O_BINARY O_BINARY
#else
#define PM_O_BINARY 0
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

void writeDirectly(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | PM_O_BINARY, 0666);
  if (fd < 0) throw Error(failure("Cannot open file", path, errno));
  try {
    writeAll(fd, text, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw Error(failure("Cannot close file", path, errno));
}

std::atomic<unsigned> temporaryCounter{0};

}  // namespace

void writeTextFile(const std::string& requested, std::string_view text) {
  const std::string path = resolveLinks(requested);

  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    writeDirectly(path, text);
    return;
  }

  // Unique among processes (pid) and within one (counter); O_EXCL makes sure
  // nothing that happens to carry the name is overwritten.
  const fs::path target(path);
  std::string name = ".";
  name += target.filename().string();
  name += ".tmp-";
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(temporaryCounter++);
  const std::string temporary = (target.parent_path() / name).string();
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | PM_O_BINARY, 0666);
  if (fd < 0) {
    // A directory that refuses new entries may still hold a writable file
    // (set up once for the calibration): replace its content in place then.
    if (exists && (errno == EACCES || errno == EPERM)) {
      writeDirectly(path, text);
      return;
    }
    throw Error(failure("Cannot open file", path, errno));
  }
  try {
    writeAll(fd, text, path);
#ifndef _WIN32
    if (exists) {
      // Keep what the old file had; a failure to take over the owner (not
      // running as root) leaves the writer's own, as a fresh file would have.
      (void)::fchown(fd, old.st_uid, old.st_gid);
      if (::fchmod(fd, old.st_mode & 07777) != 0) throw Error(failure("writeFrom failed", path, errno));
    }
#endif
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw Error(failure("Cannot close file", path, error));
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    ::unlink(temporary.c_str());
    throw Error("Cannot close file: " + path + ": " + error.message());
  }
}
