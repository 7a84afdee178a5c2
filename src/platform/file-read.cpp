#include "platform/file-read.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/error.h"
#include "platform/utf8.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string systemError(int error) { return std::strerror(error); }

}  // namespace

std::string readWholeFile(const std::string& path) {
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
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[bad])));
    throw Error(path + ":" + std::to_string(lineNumberAt(text, bad)) +
                ": Failed to decode data using encoding 'utf-8': invalid byte " + byte + " at byte offset " +
                std::to_string(bad));
  }
  if (std::string_view(text).starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}
