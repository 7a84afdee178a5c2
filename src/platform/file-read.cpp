/*
 * Answers questions about a path from its file status and reads whole inputs into memory. The text
 * reader builds on the byte reader, checking all the bytes before it strips a byte-order mark. The
 * path queries turn system errors into false or 0, while the readers throw.
 */
#include "platform/file-read.h"

#include <cstddef>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/error.h"
#include "platform/input-file.h"
#include "platform/line-cursor.h"
#include "platform/read-internal.h"
#include "platform/utf8.h"

bool isPipeOrDevice(const std::string& path) {
  std::error_code ignored;
  const auto status = std::filesystem::status(path, ignored);
  return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

bool fileExists(const std::string& path) {
  std::error_code ignored;
  // The link itself is looked at, not its target, so a dangling symbolic link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::size_t fileSizeHint(const std::string& path) {
  std::error_code ignored;
  const auto size = std::filesystem::file_size(path, ignored);
  return ignored ? 0 : static_cast<std::size_t>(size);
}

std::string readWholeFile(const std::string& path) {
  try {
    const InputFile file = openInput(path);
    // A stream has no size: reading goes on to its end.
    std::string bytes(file.regular ? static_cast<std::size_t>(file.size) + 1 : 4096, '\0');
    std::size_t used = 0;
    readUnchanged(file, [&] {
      for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        const std::size_t wanted = bytes.size() - used;
        const std::size_t got = readSome(file, bytes.data() + used, wanted, used);
        used += got;
        // A count short of the request is taken as the end. A regular file of 100 bytes asks for
        // 101, gets 100 and stops without growing the buffer.
        if (got < wanted) break;
      }
    });
    bytes.resize(used);
    return bytes;
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhileReading(path);
  }
}

std::string readTextFile(const std::string& path) {
  std::string text = readWholeFile(path);
  const std::size_t bad = findNonText(text);
  if (bad != std::string_view::npos) {
    throw Error(decodingFailure(path, lineNumberAt(text, bad), static_cast<unsigned char>(text[bad]), bad));
  }
  // Removed only after the check, so a reported byte offset counts the mark's bytes too.
  if (std::string_view(text).starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  return text;
}
