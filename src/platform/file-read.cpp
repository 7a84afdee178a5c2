#include "platform/file-read.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>

#include "platform/error.h"
#include "platform/utf8.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string systemError(int error) { return std::strerror(error); }

struct MemoryFreer {
  void operator()(char* p) const { std::free(p); }
};

std::unique_ptr<std::FILE, FileCloser> openForReading(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    const int error = errno;
#ifdef _WIN32
    // Windows refuses to open a directory at all ("Permission denied"); report
    // it as Linux does, where the open succeeds and the read fails.
    std::error_code ignored;
    if (error == EACCES && std::filesystem::is_directory(path, ignored)) {
      throw Error("Cannot read file: " + path + ": " + systemError(EISDIR));
    }
#endif
    throw Error("Cannot open file: " + path + ": " + systemError(error));
  }
  return file;
}

// Reads up to size bytes; fewer only at the end of the file.
std::size_t readSome(std::FILE* file, char* into, std::size_t size, const std::string& path) {
  const std::size_t got = std::fread(into, 1, size, file);
  if (got < size && std::ferror(file)) {
    const int error = errno;
    throw Error("Cannot read file: " + path + ": " + systemError(error));
  }
  return got;
}

std::string decodingFailure(const std::string& path, std::size_t line, unsigned char bad, std::uint64_t offset) {
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(bad));
  return path + ":" + std::to_string(line) + ": Failed to decode data using encoding 'utf-8': invalid byte " + byte +
         " at byte offset " + std::to_string(offset);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::size_t fileSizeHint(const std::string& path) {
  std::error_code ignored;
  const auto size = std::filesystem::file_size(path, ignored);
  return ignored ? 0 : static_cast<std::size_t>(size);
}

std::string readWholeFile(const std::string& path) {
  const auto file = openForReading(path);

  // The size is only a hint (a pipe has none); reading goes on to the end.
  std::error_code ignored;
  const auto hint = std::filesystem::file_size(path, ignored);
  std::string bytes;
  std::size_t capacity = ignored ? 0 : static_cast<std::size_t>(hint);
  bytes.resize(capacity + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const std::size_t got = std::fread(bytes.data() + used, 1, bytes.size() - used, file.get());
    used += got;
    if (got == 0) {
      if (std::ferror(file.get())) {
        const int error = errno;
        throw Error("Cannot read file: " + path + ": " + systemError(error));
      }
      break;
    }
  }
  bytes.resize(used);
  return bytes;
}

std::size_t lineNumberAt(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
    } else if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (i < offset) ++line;
    }
  }
  return line;
}

std::string readTextFile(const std::string& path) {
  std::string text = readWholeFile(path);
  const std::size_t bad = findInvalidUtf8(text);
  if (bad != std::string_view::npos) {
    throw Error(decodingFailure(path, lineNumberAt(text, bad), static_cast<unsigned char>(text[bad]), bad));
  }
  if (std::string_view(text).starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  return text;
}

void streamTextLines(const std::string& path, LineSink sink, void* context) {
  const auto file = openForReading(path);

  // The buffer holds the line not yet handed on and what has been read after
  // it; it grows only for a line longer than itself. Bytes [begin, checked)
  // are known to be UTF-8; a sequence cut off by the end of what has been
  // read so far waits for the next read.
  constexpr std::size_t kPiece = std::size_t{256} * 1024;
  const std::uint64_t fileSize = fileSizeHint(path);
  std::unique_ptr<char, MemoryFreer> buffer(static_cast<char*>(std::malloc(kPiece)));
  if (!buffer) throw std::bad_alloc();
  std::size_t size = kPiece;
  std::size_t begin = 0, checked = 0, filled = 0;
  std::uint64_t offset = 0;  // file offset of buffer[0]
  std::size_t lines = 0;     // line terminators before buffer[begin]
  bool atStart = true;       // the byte-order mark is still to be looked for
  bool afterCR = false;      // the last line handed on ended at a CR that ended the bytes read
  bool atEnd = false;
  std::exception_ptr failure;

  while (!atEnd) {
    if (begin > 0) {
      std::memmove(buffer.get(), buffer.get() + begin, filled - begin);
      offset += begin;
      filled -= begin;
      checked -= begin;
      begin = 0;
    }
    if (filled == size) {
      // A line longer than the buffer: twice the room, but no more than the
      // rest of the file needs when its size is known. realloc can move a
      // large block without copying it, so the old and the new block are not
      // both held.
      std::size_t grown = size * 2;
      const std::uint64_t seen = offset + filled;
      if (fileSize > seen) {
        grown = std::min<std::uint64_t>(grown, filled + std::max<std::uint64_t>(fileSize - seen, kPiece) + 1);
      }
      char* larger = static_cast<char*>(std::realloc(buffer.get(), grown));
      if (larger == nullptr) throw std::bad_alloc();
      buffer.release();
      buffer.reset(larger);
      size = grown;
    }
    const std::size_t wanted = size - filled;
    const std::size_t got = readSome(file.get(), buffer.get() + filled, wanted, path);
    atEnd = got < wanted;
    filled += got;

    const std::size_t bad = findInvalidUtf8(std::string_view(buffer.get() + checked, filled - checked));
    if (bad == std::string_view::npos) {
      checked = filled;
    } else if (!atEnd && checked + bad + 4 > filled) {
      checked += bad;  // perhaps a sequence that the next read completes
    } else {
      // A file that cannot be read at all fails as such, even past a bad byte.
      const std::size_t at = checked + bad;
      std::size_t from = begin;
      if (afterCR && from < filled && buffer.get()[from] == '\n') ++from;
      const std::string message =
          decodingFailure(path, lines + lineNumberAt(std::string_view(buffer.get() + from, filled - from), at - from),
                          static_cast<unsigned char>(buffer.get()[at]), offset + at);
      while (readSome(file.get(), buffer.get(), size, path) == size) {
      }
      throw Error(message);
    }

    if (atStart) {
      if (filled < kByteOrderMark.size() && !atEnd) continue;
      if (std::string_view(buffer.get(), filled).starts_with(kByteOrderMark)) begin = kByteOrderMark.size();
      atStart = false;
    }
    if (afterCR && begin < checked) {
      if (buffer.get()[begin] == '\n') ++begin;
      afterCR = false;
    }

    // Whole lines go on to the sink; the last, unless the file ends with
    // it, may go on in the next read and stays in the buffer. After the sink
    // has failed, lines are still counted for a later decoding failure.
    const bool allRead = atEnd && checked == filled;
    LineCursor cursor = lineCursor(std::string_view(buffer.get() + begin, checked - begin));
    std::string_view line;
    while (nextLine(cursor, line)) {
      const char* lineEnd = line.data() + line.size();
      if (lineEnd == cursor.end) {
        if (!allRead) break;
      } else if (*lineEnd == '\r' && lineEnd + 1 == cursor.end) {
        afterCR = true;
      }
      if (!failure) {
        try {
          sink(context, line);
        } catch (const Error&) {
          failure = std::current_exception();
        }
      }
      ++lines;
      begin = static_cast<std::size_t>(cursor.pos - buffer.get());
    }
  }
  if (failure) std::rethrow_exception(failure);
}
