#pragma once

// Helpers shared by the fuzz targets: a scratch directory to work in (the
// readers open files relative to the working directory), byte-exact file
// writes, and a way to report a finding.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

// Prints what went wrong and aborts, which libFuzzer records as a crash with
// the input that caused it.
[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void check(bool condition, const std::string& what) {
  if (!condition) finding(what);
}

// The working directory of one input: a fresh directory under the system's
// temporary directory, made once and removed when the process exits normally.
// The process is in it while the guard lives and back where it was afterwards,
// so that libFuzzer's own relative paths (corpus, artifacts) keep working.
struct ScratchDir {
  int previous;

  ScratchDir() : previous(::open(".", O_RDONLY | O_DIRECTORY)) {
    static const int dir = [] {
      std::string pattern = (std::filesystem::temp_directory_path() / "pm-fuzz-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) finding("cannot create the scratch directory");
      static const std::string path = pattern;
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      });
      return ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    }();
    if (previous < 0 || dir < 0 || ::fchdir(dir) != 0) finding("cannot enter the scratch directory");
  }
  ~ScratchDir() {
    if (::fchdir(previous) != 0) finding("cannot leave the scratch directory");
    ::close(previous);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

// Writes bytes as the whole content of the file, exactly.
inline void putFile(const std::string& name, std::string_view bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) finding("cannot create " + name);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, p, left);
    if (written <= 0) finding("cannot write " + name);
    p += written;
    left -= static_cast<std::size_t>(written);
  }
  ::close(fd);
}

// The file's whole content, or "<missing>" when it cannot be opened.
inline std::string fileBytes(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return out;
}
