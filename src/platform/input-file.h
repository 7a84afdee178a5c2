#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

// When a regular file's content was last written, as its descriptor says:
// a write to it, even one that keeps its size, moves this time. (Not its
// change time: that moves too when the file is renamed over, which leaves
// the content read as it was.)
struct FileVersion {
  std::int64_t modifiedSeconds = 0;      // since the epoch
  std::int64_t modifiedNanoseconds = 0;  // within that second, where the system keeps finer times
};

// An input, opened once: its kind and size are taken from the descriptor when
// it is opened, and every byte read of it, piece by piece or on several
// threads, is read through that descriptor. A file replaced (renamed over)
// while it is read is therefore read entirely as the version that was
// opened; of a regular file nothing is read past the size it had then.
struct InputFile {
  std::string path;
  int fd = -1;
  bool regular = false;     // a regular file: sized, and read by offset
  std::uint64_t size = 0;   // a regular file's size when it was opened; 0 for a stream
  FileVersion version;      // a regular file's, when it was opened

  InputFile() = default;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
};

// Opens path for reading. A regular file whose size reads 0 but that may
// still hold something (a file of /proc, say) is read as a stream, to its
// end. Fails with "Cannot open file", the path and the
// system's error text. When the process has no descriptor to spare (EMFILE,
// ENFILE: a low "ulimit -n"), waits for another file of this process to
// close, and fails only when none is open.
InputFile openInput(const std::string& path);

// Fails with "Cannot read file: PATH: the file changed while it was read"
// when a regular file's size or version is no longer the one it had when it
// was opened (it was written in place while it was read, so what was read may
// be a mix of two contents). Nothing for a stream.
void failIfChanged(const InputFile& file);

// Runs read, which reads all of file, and then fails as failIfChanged does:
// also when read fails, since a failure found in a mix of two contents is
// none of the file's.
template <class Read>
void readUnchanged(const InputFile& file, Read read) {
  try {
    read();
  } catch (const Error&) {
    failIfChanged(file);
    throw;
  }
  failIfChanged(file);
}
