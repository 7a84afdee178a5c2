#include "platform/file-read.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/error.h"
#include "platform/parallel.h"
#include "platform/utf8.h"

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

struct MemoryFreer {
  void operator()(char* p) const { std::free(p); }
};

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
  return Error("Cannot read file: " + path + ": " + systemError(error));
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

// Reads up to size bytes at offset (for a regular file; a stream reads on
// from where it is); fewer only at the end of the file, which for a regular
// file is the size it had when it was opened.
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

std::string decodingFailure(const std::string& path, std::size_t line, unsigned char bad, std::uint64_t offset) {
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(bad));
  return path + ":" + std::to_string(line) + ": Failed to decode data using encoding 'utf-8': invalid byte " + byte +
         " at byte offset " + std::to_string(offset);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

bool isPipeOrDevice(const std::string& path) {
  std::error_code ignored;
  const auto status = std::filesystem::status(path, ignored);
  return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

bool fileExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::size_t fileSizeHint(const std::string& path) {
  std::error_code ignored;
  const auto size = std::filesystem::file_size(path, ignored);
  return ignored ? 0 : static_cast<std::size_t>(size);
}

InputFile::InputFile(InputFile&& other) noexcept
    : path(std::move(other.path)), fd(other.fd), regular(other.regular), size(other.size) {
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
#ifdef _WIN32
  struct _stat64 status {};
  if (::_fstat64(file.fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG) {
#else
  struct stat status {};
  if (::fstat(file.fd, &status) == 0 && S_ISREG(status.st_mode)) {
#endif
    file.regular = true;
    file.size = static_cast<std::uint64_t>(status.st_size);
  }
  return file;
}

std::string readWholeFile(const std::string& path) {
  try {
    const InputFile file = openInput(path);
    // A stream has no size: reading goes on to its end.
    std::string bytes(file.regular ? static_cast<std::size_t>(file.size) + 1 : 4096, '\0');
    std::size_t used = 0;
    for (;;) {
      if (used == bytes.size()) bytes.resize(bytes.size() * 2);
      const std::size_t wanted = bytes.size() - used;
      const std::size_t got = readSome(file, bytes.data() + used, wanted, used);
      used += got;
      if (got < wanted) break;
    }
    bytes.resize(used);
    return bytes;
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhileReading(path);
  }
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

namespace {

// A text file, or a piece of one, being read a chunk at a time.
// buffer[begin, filled) holds the line not yet handed on and what has been
// read after it; [begin, checked) is known to be UTF-8, and a sequence cut
// off by the end of what has been read so far waits for the next chunk.
struct LineStream {
  const InputFile& file;
  const LineLimits& limits;
  std::uint64_t left = UINT64_MAX;  // bytes still to read: the rest of the piece
  bool validated = false;           // every byte was checked before (cutTextFile)
  std::size_t lastLine = SIZE_MAX;  // the number of the last line there may be (a piece's)
  std::unique_ptr<char, MemoryFreer> buffer;
  std::size_t size = 0;
  std::size_t begin = 0, checked = 0, filled = 0;
  std::uint64_t offset = 0;  // file offset of buffer[0]
  std::size_t lines = 0;     // line terminators before buffer[begin]
  bool atStart = true;       // the byte-order mark is still to be looked for
  bool afterCR = false;      // the last line handed on ended at a CR that ended the bytes read
  bool atEnd = false;
  bool skipping = false;     // inside a line too long to hold, looking for its end
};

constexpr std::size_t kChunk = std::size_t{256} * 1024;

Error changedWhileRead(const std::string& path) {
  return Error("Cannot read file: " + path + ": the file changed while it was read");
}

// Moves the unfinished line to the front, and grows the buffer when that line
// fills it: twice the room, but no more than the rest of the file needs when
// its size is known. realloc can move a large block without copying it, so
// the old and the new block are not both held.
void makeRoom(LineStream& s) {
  if (s.begin > 0) {
    std::memmove(s.buffer.get(), s.buffer.get() + s.begin, s.filled - s.begin);
    s.offset += s.begin;
    s.filled -= s.begin;
    s.checked -= s.begin;
    s.begin = 0;
  }
  if (s.filled < s.size) return;
  std::size_t grown = s.size * 2;
  const std::uint64_t seen = s.offset + s.filled;
  if (s.file.size > seen) {  // a stream's size is 0
    grown = std::min<std::uint64_t>(grown, s.filled + std::max<std::uint64_t>(s.file.size - seen, kChunk) + 1);
  }
  char* larger = static_cast<char*>(std::realloc(s.buffer.get(), grown));
  if (larger == nullptr) throw std::bad_alloc();
  (void)s.buffer.release();
  s.buffer.reset(larger);
  s.size = grown;
}

// Reads the next chunk and validates it. The first byte that is no UTF-8
// ends the reading at once: nothing past it is read, so an endless input
// (a device, a pipe that never closes) fails as soon as it shows bad bytes.
void readChunk(LineStream& s) {
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(s.size - s.filled, s.left));
  const std::size_t got = readSome(s.file, s.buffer.get() + s.filled, wanted, s.offset + s.filled);
  s.atEnd = got < wanted || got == s.left;
  s.left -= got;
  s.filled += got;
  char* data = s.buffer.get();
  const std::size_t bad =
      s.validated ? std::string_view::npos : findInvalidUtf8(std::string_view(data + s.checked, s.filled - s.checked));
  if (bad == std::string_view::npos) {
    s.checked = s.filled;
    return;
  }
  if (!s.atEnd && s.checked + bad + 4 > s.filled) {
    s.checked += bad;  // perhaps a sequence that the next chunk completes
    return;
  }
  const std::size_t at = s.checked + bad;
  std::size_t from = s.begin;
  if (s.afterCR && from < s.filled && data[from] == '\n') ++from;
  const std::size_t line = s.lines + lineNumberAt(std::string_view(data + from, s.filled - from), at - from);
  throw Error(decodingFailure(s.file.path, line, static_cast<unsigned char>(data[at]), s.offset + at));
}

std::size_t limitOf(const LineStream& s, std::size_t number) {
  if (!s.limits.onLong) return SIZE_MAX;
  return number == 1 ? s.limits.longestHeading : s.limits.longestLine;
}

// Runs what takes a line; its failure is kept, and once one is kept no
// further line is taken.
template <class Take>
void takeLine(LineStream& s, std::exception_ptr& failure, Take take) {
  if (s.lines + 1 > s.lastLine) throw changedWhileRead(s.file.path);
  if (failure) return;
  try {
    take();
  } catch (const Error&) {
    failure = std::current_exception();
  }
}

// Within a line too long to hold: drops the checked bytes up to its end.
// True once the line has ended (and been counted).
bool skipToLineEnd(LineStream& s, bool allRead) {
  const char* data = s.buffer.get();
  const std::size_t n = s.checked - s.begin;
  const void* lf = std::memchr(data + s.begin, '\n', n);
  const void* cr = std::memchr(data + s.begin, '\r', lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - (data + s.begin)) : n);
  const char* end = static_cast<const char*>(cr ? cr : lf);
  if (end == nullptr) {
    s.begin = s.checked;
    if (!allRead) return false;
    ++s.lines;  // the file ends with the line
    s.skipping = false;
    return true;
  }
  ++s.lines;
  s.begin = static_cast<std::size_t>(end - data) + 1;
  if (*end == '\r') {
    if (s.begin < s.checked) {
      if (data[s.begin] == '\n') ++s.begin;
    } else {
      s.afterCR = true;
    }
  }
  s.skipping = false;
  return true;
}

// Hands the whole lines of the checked bytes on; the last one, unless the
// file ends with it, may go on in the next piece and stays in the buffer,
// unless it is already longer than its limit. Once onLine has failed, lines
// are only counted, for a later decoding failure's line number.
void handOnLines(LineStream& s, const LineCallback& onLine, std::exception_ptr& failure) {
  if (s.atStart) {
    if (s.filled < kByteOrderMark.size() && !s.atEnd) return;
    if (std::string_view(s.buffer.get(), s.filled).starts_with(kByteOrderMark)) s.begin = kByteOrderMark.size();
    s.atStart = false;
  }
  const bool allRead = s.atEnd && s.checked == s.filled;
  if (s.skipping && !skipToLineEnd(s, allRead)) return;
  if (s.afterCR && s.begin < s.checked) {
    if (s.buffer.get()[s.begin] == '\n') ++s.begin;
    s.afterCR = false;
  }
  LineCursor cursor = lineCursor(std::string_view(s.buffer.get() + s.begin, s.checked - s.begin));
  std::string_view line;
  while (nextLine(cursor, line)) {
    const char* lineEnd = line.data() + line.size();
    if (lineEnd == cursor.end) {
      if (!allRead) break;
    } else if (*lineEnd == '\r' && lineEnd + 1 == cursor.end) {
      s.afterCR = true;
    }
    const std::size_t number = s.lines + 1;
    const std::size_t limit = limitOf(s, number);
    takeLine(s, failure, [&] {
      if (line.size() > limit) {
        s.limits.onLong(number, line.substr(0, limit));
      } else {
        onLine(line);
      }
    });
    ++s.lines;
    s.begin = static_cast<std::size_t>(cursor.pos - s.buffer.get());
  }
  // The unfinished line, once it is longer than its limit, is told of and
  // dropped; its end is looked for in the chunks that follow.
  const std::size_t number = s.lines + 1;
  const std::size_t limit = limitOf(s, number);
  if (!allRead && s.checked - s.begin > limit) {
    takeLine(s, failure, [&] { s.limits.onLong(number, std::string_view(s.buffer.get() + s.begin, limit)); });
    s.skipping = true;
    s.begin = s.checked;
  }
}

// Hands every line of the stream on, to the end of the file or the piece.
void streamLines(LineStream& s, const LineCallback& onLine) {
  s.buffer.reset(static_cast<char*>(std::malloc(kChunk)));
  if (!s.buffer) throw std::bad_alloc();
  s.size = kChunk;
  std::exception_ptr failure;
  // Once a line has failed, the rest is read only to be decoded, unless
  // every byte was decoded before.
  while (!s.atEnd && !(failure && s.validated)) {
    makeRoom(s);
    readChunk(s);
    handOnLines(s, onLine, failure);
  }
  if (failure) std::rethrow_exception(failure);
}

// The line feeds in text, eight bytes at a time: x ^ LF turns each line feed
// into a zero byte, and ~((x & 0x7F..) + 0x7F.. | x | 0x7F..) sets the high
// bit of exactly the zero bytes (no carry runs between bytes, so the count
// is exact). Moved to the bottom of each byte, those bits are summed into
// the top byte by one multiplication, which needs no popcount instruction
// (a build for any x86-64 has none). Thirty-two bytes without a line feed,
// as in a long line, cost one test.
std::uint64_t lineFeedBits(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const std::uint64_t x = word ^ 0x0A0A0A0A0A0A0A0Au;
  const std::uint64_t low = 0x7F7F7F7F7F7F7F7Fu;
  return ~(((x & low) + low) | x | low);
}

std::size_t countLineFeeds(std::string_view text) {
  const auto bytesSet = [](std::uint64_t feeds) {
    return static_cast<std::size_t>(((feeds >> 7) * 0x0101010101010101u) >> 56);
  };
  std::size_t count = 0;
  std::size_t i = 0;
  const char* p = text.data();
  for (; i + 32 <= text.size(); i += 32) {
    const std::uint64_t a = lineFeedBits(p + i), b = lineFeedBits(p + i + 8);
    const std::uint64_t c = lineFeedBits(p + i + 16), d = lineFeedBits(p + i + 24);
    if ((a | b | c | d) == 0) continue;
    count += bytesSet(a) + bytesSet(b) + bytesSet(c) + bytesSet(d);
  }
  for (; i < text.size(); ++i) count += text[i] == '\n';
  return count;
}

// What a first look at one piece found: its line terminators, and the first
// byte in it that is no UTF-8, if any.
struct PieceCheck {
  std::size_t terminators = 0;
  bool endsWithTerminator = false;
  bool startsWithMark = false;  // the file's byte-order mark, for the piece at offset 0
  bool bad = false;
  std::size_t terminatorsBeforeBad = 0;
  std::uint64_t badOffset = 0;
  unsigned char badByte = 0;
};

// Reads [begin, end) of the file, validating it and counting its line
// terminators (LF, CR LF, lone CR) as LineCursor ends lines.
PieceCheck checkPiece(const InputFile& file, std::uint64_t begin, std::uint64_t end) {
  PieceCheck check;
  std::vector<char> chunk(kChunk + 4);
  std::size_t carried = 0;  // bytes of a sequence cut off by the last chunk's end
  bool pendingCR = false;   // the last byte looked at was a CR
  std::uint64_t offset = begin;  // file offset of chunk[0]
  for (std::uint64_t left = end - begin; left > 0 || carried > 0;) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, left));
    const std::size_t got = readSome(file, chunk.data() + carried, wanted, offset + carried);
    left = got < wanted ? 0 : left - got;
    const std::size_t filled = carried + got;
    const std::string_view bytes(chunk.data(), filled);
    if (offset == 0 && bytes.starts_with(kByteOrderMark)) check.startsWithMark = true;
    std::size_t valid = filled;
    const std::size_t bad = findInvalidUtf8(bytes);
    if (bad != std::string_view::npos) {
      if (left > 0 && bad + 4 > filled) {
        valid = bad;  // perhaps a sequence that the next chunk completes
      } else {
        check.bad = true;
        check.badOffset = offset + bad;
        check.badByte = static_cast<unsigned char>(bytes[bad]);
        valid = bad;
      }
    }
    if (!pendingCR && std::memchr(bytes.data(), '\r', valid) == nullptr) {
      check.terminators += countLineFeeds(bytes.substr(0, valid));
    } else {
      for (std::size_t i = 0; i < valid; ++i) {
        const char c = bytes[i];
        if (pendingCR) {
          pendingCR = false;
          if (c != '\n') ++check.terminators;  // a lone CR
        }
        if (c == '\n') {
          ++check.terminators;
        } else if (c == '\r') {
          pendingCR = true;
        }
      }
    }
    if (check.bad) {
      if (pendingCR) ++check.terminators;  // followed by the bad byte, not by a LF
      check.terminatorsBeforeBad = check.terminators;
      return check;
    }
    if (valid > 0) check.endsWithTerminator = bytes[valid - 1] == '\n' || bytes[valid - 1] == '\r';
    carried = filled - valid;
    std::memmove(chunk.data(), chunk.data() + valid, carried);
    offset += valid;
    if (got == 0 && left == 0) break;
  }
  if (pendingCR) ++check.terminators;
  return check;
}

// The first line start at or after offset and before end: the byte after
// the next LF, or end when there is none.
std::uint64_t lineStartFrom(const InputFile& file, std::uint64_t offset, std::uint64_t end) {
  if (offset == 0) return 0;
  // Small reads first: a line end is most often a few bytes away.
  std::vector<char> chunk(4096);
  for (std::uint64_t at = offset - 1; at < end;) {
    const std::size_t got =
        readSome(file, chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at)), at);
    if (got == 0) break;
    if (const void* lf = std::memchr(chunk.data(), '\n', got)) {
      return at + static_cast<std::size_t>(static_cast<const char*>(lf) - chunk.data()) + 1;
    }
    at += got;
    if (chunk.size() < kChunk) chunk.resize(kChunk);
  }
  return end;
}

}  // namespace

std::vector<TextPiece> cutTextFile(const InputFile& file, std::size_t count) {
  try {
    const std::uint64_t size = file.size;
    std::vector<std::uint64_t> starts{0};
    // Each cut is looked for only so far past where it would fall: where no
    // line ends there (a file of zeros, say), the pieces on both sides become
    // one, and the bytes are not searched once more for each cut.
    constexpr std::uint64_t kCutSearch = std::uint64_t{1} << 20;
    for (std::size_t k = 1; k < count; ++k) {
      const std::uint64_t at = std::max(size / count * k, starts.back());
      const std::uint64_t searched = std::min(size, at + std::min(kCutSearch, size - at));
      const std::uint64_t start = lineStartFrom(file, at, searched);
      if (start > starts.back() && start < searched) starts.push_back(start);
    }
    starts.push_back(size);
    const std::size_t pieces = starts.size() - 1;
    std::vector<PieceCheck> checks(pieces);
    runConcurrently(pieces, [&](std::size_t k) { checks[k] = checkPiece(file, starts[k], starts[k + 1]); });

    std::vector<TextPiece> result(pieces);
    std::size_t lines = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
      if (checks[k].bad) throw Error(decodingFailure(file.path, lines + checks[k].terminatorsBeforeBad + 1,
                                                     checks[k].badByte, checks[k].badOffset));
      result[k] = {starts[k], starts[k + 1], lines + 1, checks[k].terminators};
      lines += checks[k].terminators;
    }
    // The last line needs no terminator; a byte-order mark alone is no line.
    TextPiece& last = result.back();
    const bool onlyMark = last.begin == 0 && checks.back().startsWithMark && last.end == kByteOrderMark.size();
    if (last.end > last.begin && !checks.back().endsWithTerminator && !onlyMark) ++last.lines;
    return result;
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhileReading(file.path);
  }
}

void streamTextPieceLines(const InputFile& file, const TextPiece& piece, const LineCallback& onLine,
                          const LineLimits& limits) {
  try {
    LineStream s{file, limits, piece.end - piece.begin, true, piece.firstLine - 1 + piece.lines, {}};
    s.offset = piece.begin;
    s.lines = piece.firstLine - 1;
    s.atStart = piece.begin == 0;
    s.atEnd = piece.end == piece.begin;
    streamLines(s, onLine);
    // Fewer lines than were counted: the bytes are no longer those that were cut.
    if (s.lines != s.lastLine) throw changedWhileRead(file.path);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhileReading(file.path);
  }
}

void streamTextLines(const InputFile& file, const LineCallback& onLine, const LineLimits& limits) {
  try {
    LineStream s{file, limits, UINT64_MAX, false, SIZE_MAX, {}};
    streamLines(s, onLine);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhileReading(file.path);
  }
}

void streamTextLines(const std::string& path, const LineCallback& onLine, const LineLimits& limits) {
  const InputFile file = openInput(path);
  streamTextLines(file, onLine, limits);
}
