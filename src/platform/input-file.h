#pragma once

#include <cstdint>
#include <string>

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

  InputFile() = default;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
};

// Opens path for reading. Fails with "Cannot open file", the path and the
// system's error text. When the process has no descriptor to spare (EMFILE,
// ENFILE: a low "ulimit -n"), waits for another file of this process to
// close, and fails only when none is open.
InputFile openInput(const std::string& path);
