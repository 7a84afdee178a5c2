#include "platform/input-file.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/read-internal.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Files held open for reading by this process, so that an open refused for
// want of descriptors (EMFILE, ENFILE: a low "ulimit -n") waits for one of
// them to close instead of failing. Readers on several threads then need no
// more descriptors than a run that reads one file at a time: the open fails
// only when no other file of ours is open or being opened.
struct OpenFiles {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t open = 0;
  std::size_t opening = 0;
  std::uint64_t closes = 0;
};

OpenFiles& openFiles() {
  static OpenFiles files;
  return files;
}

std::string systemError(int error) { return std::strerror(error); }

int openDescriptor(const std::string& path) {
#ifdef _WIN32
  return ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

void closeDescriptor(int fd) {
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
  OpenFiles& files = openFiles();
  {
    const std::lock_guard<std::mutex> lock(files.mutex);
    --files.open;
    ++files.closes;
  }
  files.changed.notify_all();
}

int openWaitingForRoom(const std::string& path) {
  OpenFiles& files = openFiles();
  for (;;) {
    std::uint64_t closes;
    {
      const std::lock_guard<std::mutex> lock(files.mutex);
      ++files.opening;
      closes = files.closes;
    }
    const int fd = openDescriptor(path);
    const int error = errno;
    std::unique_lock<std::mutex> lock(files.mutex);
    --files.opening;
    if (fd >= 0) ++files.open;
    files.changed.notify_all();
    if (fd >= 0) return fd;
    const auto nothingElseOpen = [&] { return files.open == 0 && files.opening == 0; };
    if ((error != EMFILE && error != ENFILE) || (nothingElseOpen() && files.closes == closes)) {
      errno = error;
      return -1;
    }
    files.changed.wait(lock, [&] { return files.closes != closes || nothingElseOpen(); });
  }
}

Error readFailure(const std::string& path, int error) {
  return cannotRead(path, systemError(error));
}

// One read of the descriptor: at offset for a regular file, else the next
// bytes of the stream. 0 at the end; -1 with errno on failure.
long long readOnce(const InputFile& file, char* into, std::size_t size, std::uint64_t offset) {
  // Bounded reads: some systems refuse single reads above 2 GiB.
  const unsigned wanted = static_cast<unsigned>(std::min<std::size_t>(size, std::size_t{1} << 30));
#ifdef _WIN32
  if (file.regular) {
    // A read at an offset of its own, which leaves other threads' reads of
    // the same descriptor alone.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.fd));
    if (!::ReadFile(handle, into, wanted, &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
      errno = EIO;
      return -1;
    }
    return got;
  }
  return ::_read(file.fd, into, wanted);
#else
  return file.regular ? ::pread(file.fd, into, wanted, static_cast<off_t>(offset)) : ::read(file.fd, into, wanted);
#endif
}

// The size and version of the regular file open at fd; false for anything
// else.
bool versionOf(int fd, std::uint64_t& size, FileVersion& version) {
#ifdef _WIN32
  struct _stat64 status {};
  if (::_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return false;
  version.modifiedSeconds = static_cast<std::int64_t>(status.st_mtime);
#else
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
#if defined(__APPLE__)
  const struct timespec& modified = status.st_mtimespec;
#else
  const struct timespec& modified = status.st_mtim;
#endif
  version.modifiedSeconds = static_cast<std::int64_t>(modified.tv_sec);
  version.modifiedNanoseconds = static_cast<std::int64_t>(modified.tv_nsec);
#endif
  size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

}  // namespace

std::size_t readSome(const InputFile& file, char* into, std::size_t size, std::uint64_t offset) {
  if (file.regular) size = static_cast<std::size_t>(std::min<std::uint64_t>(size, file.size - std::min(offset, file.size)));
  std::size_t got = 0;
  while (got < size) {
    const long long n = readOnce(file, into + got, size - got, offset + got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw readFailure(file.path, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

InputFile::InputFile(InputFile&& other) noexcept
    : path(std::move(other.path)), fd(other.fd), regular(other.regular), size(other.size), version(other.version) {
  other.fd = -1;
}

InputFile::~InputFile() {
  if (fd >= 0) closeDescriptor(fd);
}

InputFile openInput(const std::string& path) {
  InputFile file;
  file.path = path;
  file.fd = openWaitingForRoom(path);
  if (file.fd < 0) {
    const int error = errno;
#ifdef _WIN32
    // Windows refuses to open a directory at all ("Permission denied"); report
    // it as Linux does, where the open succeeds and the read fails.
    std::error_code ignored;
    if (error == EACCES && std::filesystem::is_directory(path, ignored)) throw readFailure(path, EISDIR);
#endif
    throw Error("Cannot open file: " + path + ": " + systemError(error));
  }
  // A regular file of size 0 is read as a stream: files of /proc and /sys
  // say 0 and hold something, and an empty file reads as empty either way.
  std::uint64_t size = 0;
  if (versionOf(file.fd, size, file.version) && size > 0) {
    file.regular = true;
    file.size = size;
  }
  return file;
}

void failIfChanged(const InputFile& file) {
  if (!file.regular) return;
  std::uint64_t size = 0;
  FileVersion now;
  if (!versionOf(file.fd, size, now) || size != file.size ||
      now.modifiedSeconds != file.version.modifiedSeconds ||
      now.modifiedNanoseconds != file.version.modifiedNanoseconds) {
    throw changedWhileRead(file.path);
  }
}
