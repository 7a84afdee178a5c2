#include "platform/line-stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "lines-of.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "test-dir.h"

namespace {

// A reader of many lines at once as a line stream may be given one: it takes
// the lines at the front that are ASCII, end with LF or CR LF, are no longer
// than longest and do not start with 'z' (so that the lines it leaves come
// between those it takes), putting each onto lines, and it counts the calls.
struct LinesTaker {
  std::vector<std::string>& lines;
  std::size_t longest = SIZE_MAX;
  std::size_t calls = 0;

  LinesTaken operator()(std::string_view bytes, std::size_t mostLines) {
    ++calls;
    LinesTaken taken;
    while (taken.lines < mostLines) {
      const std::string_view rest = bytes.substr(taken.bytes);
      const std::size_t lf = rest.find('\n');
      if (lf == std::string_view::npos) break;
      std::string_view line = rest.substr(0, lf);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.starts_with('z') || line.size() > longest) break;
      if (std::any_of(line.begin(), line.end(), [](char c) { return c == '\r' || (c & 0x80) != 0; })) break;
      lines.emplace_back(line);
      taken.bytes += lf + 1;
      ++taken.lines;
    }
    return taken;
  }
};

// The lines streamTextLines hands on, or its failure, in the form readTextFile
// and a LineCursor give them: each line handed on or taken by a LinesTaker.
std::string streamedLines(const std::string& path, std::vector<std::string>& lines, bool taker = false) {
  LinesTaker taking{lines};
  const LinesCallback onLines = taker ? LinesCallback(std::ref(taking)) : LinesCallback();
  return failureOf(
      [&] { streamTextLines(path, [&](std::string_view line) { lines.emplace_back(line); }, {}, onLines); });
}

TEST(StreamTextLines, SameLinesAndFailuresAsTheWholeText) {
  TestDir dir;
  // The file is read in pieces of 256 KiB: lines, terminators and UTF-8
  // sequences cut by a piece's end, lines longer than a piece, and failures
  // past the first piece.
  constexpr std::size_t kPiece = 256 * 1024;
  const std::string a(kPiece - 1, 'a');
  std::string shortLines;
  for (int i = 0; shortLines.size() < 3 * kPiece; ++i) {
    shortLines += i % 3 == 0 ? "1.0\r\n" : i % 3 == 1 ? "22\n" : "3\r";
  }
  const std::string contents[] = {
      a + "\r\nb\n",
      a + "\rb",
      a + "\n\rb\r",
      a.substr(1) + "\xE2\x82\xAC\n\xF0\x9F\x98\x80",
      a.substr(2) + "\xF0\x9F\x98\x80x",
      a + "\xFF\n",
      "h\r\n" + a + "\xC3(\n",
      a + "\r\nok\n\rz\xC3(",
      "head\n" + std::string(3 * kPiece, 'y') + "\nz",
      shortLines,
      shortLines + "\xED\xA0\x80",
      "\xEF\xBB\xBF" + shortLines + "end",
      std::string(kPiece - 1, ' ') + "\n",
      std::string(kPiece, '\r'),
      "\xEF\xBB\xBF",
      "",
  };
  for (const std::string& content : contents) {
    writeFile("t.txt", content);
    std::vector<std::string> expected;
    const std::string expectedFailure = failureOf([&] { expected = linesOf(readTextFile("t.txt")); });
    for (const bool taker : {false, true}) {
      std::vector<std::string> lines;
      EXPECT_EQ(streamedLines("t.txt", lines, taker), expectedFailure) << content.size() << " " << taker;
      // Compared as a whole: a failure would print lines of a quarter megabyte.
      if (expectedFailure == "no failure") {
        EXPECT_TRUE(lines == expected) << "content of " << content.size() << " bytes, " << taker;
      }
    }
  }
  std::vector<std::string> lines;
  EXPECT_EQ(streamedLines("missing.txt", lines), "Cannot open file: missing.txt: No such file or directory");
  std::filesystem::create_directory("folder");
  EXPECT_EQ(streamedLines("folder", lines), "Cannot read file: folder: Is a directory");
}

TEST(StreamTextLines, ALineFailureGivesWayToALaterDecodingFailure) {
  TestDir dir;
  std::string lines;
  for (int i = 1; i <= 100000; ++i) lines += std::to_string(i) + "\n";
  int calls = 0;
  const auto failAtLineTwo = [&](std::string_view line) {
    ++calls;
    if (line == "2") throw Error("line 2 is bad");
  };
  writeFile("t.txt", lines);
  EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", failAtLineTwo); }), "line 2 is bad");
  EXPECT_EQ(calls, 2);  // no line after the failing one is handed on
  writeFile("t.txt", lines + "\r\n\x80");
  EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", failAtLineTwo); }),
            "t.txt:100002: Failed to decode data using encoding 'utf-8': invalid byte 0x80 at byte offset " +
                std::to_string(lines.size() + 2));
}

// A line too long to hold whose onLong fails ends the reading: no reading on
// can make it right, so a byte that is no text after it is not looked for.
// Where onLong passes it over, the reading goes on, and that byte is found.
TEST(StreamTextLines, ALongLineThatFailsEndsTheReading) {
  TestDir dir;
  for (const std::string& tail : {std::string("\n\x80"), std::string("\x80")}) {
    SCOPED_TRACE(tail.size());
    writeFile("t.txt", "h\nok\n" + std::string(3 * 65536, 'x') + tail);
    std::vector<std::string> lines;
    LineLimits limits;
    limits.longestLine = 100;
    limits.onLong = [](std::size_t number, std::string_view start) {
      throw Error("line " + std::to_string(number) + " is long: " + std::string(start.substr(0, 3)));
    };
    EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", [&](std::string_view line) { lines.emplace_back(line); }, limits); }),
              "line 3 is long: xxx");
    EXPECT_EQ(lines, (std::vector<std::string>{"h", "ok"}));
    limits.onLong = [](std::size_t, std::string_view) {};
    EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", [](std::string_view) {}, limits); }).substr(0, 8), "t.txt:" + std::string(tail.size() == 2 ? "4" : "3") + ":");
  }
  // A line of just its limit is no long line; one more byte makes it one,
  // also where it is whole in what was read at once (a heading's limit far
  // above a data line's).
  std::string rest;
  while (rest.size() < 3 * 65536) rest += "ok\n";
  writeFile("t.txt", "h\n" + std::string(100, 'a') + "\n" + std::string(101, 'b') + "\n" + rest + "\x80");
  std::vector<std::string> lines;
  LineLimits limits;
  limits.longestHeading = 1 << 20;
  limits.longestLine = 100;
  limits.onLong = [](std::size_t number, std::string_view start) {
    throw Error("line " + std::to_string(number) + " is long: " + std::string(start.substr(0, 3)));
  };
  EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", [&](std::string_view line) { lines.emplace_back(line); }, limits); }),
            "line 3 is long: bbb");
  EXPECT_EQ(lines, (std::vector<std::string>{"h", std::string(100, 'a')}));
}

// A run without a space longer than longestWord is told of, in a data line
// of no limit, as soon as it is read; each line's run counts from its own
// start, whatever the run of the line before it was when last looked at
// (here a line ends a few bytes into a read of 64 KiB, and the next one is
// left unfinished at that read's end, four bytes long).
TEST(StreamTextLines, ARunWithoutASpaceLongerThanAWordMayBe) {
  TestDir dir;
  constexpr std::size_t kRead = 64 * 1024;
  std::string text = "h\n";
  while (kRead - 10 - text.size() > 40) text += "a a a a a\n";
  text += std::string(kRead - 10 - text.size() - 1, ' ') + "\n";  // ends 10 bytes before the first read's end
  text += "  12345678";  // unfinished at that end: a run of 8
  const std::size_t secondEnd = 2 * kRead - 10;
  while (secondEnd - 5 - text.size() > 40) text += "  1  1  1";
  text += std::string(secondEnd - 5 - text.size(), ' ') + "\nzzzz  1\n";
  std::vector<std::string> lines;
  std::vector<std::string> told;
  LineLimits limits;
  limits.longestWord = 10;
  limits.onLongWord = [&](std::size_t number, std::string_view held) {
    told.push_back(std::to_string(number) + " " + std::string(held.substr(0, 3)));
  };
  writeFile("t.txt", text);
  EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", [&](std::string_view line) { lines.emplace_back(line); }, limits); }),
            "no failure");
  EXPECT_TRUE(told.empty()) << told.front();
  EXPECT_EQ(lines.back(), "zzzz  1");
  // A run one byte longer than that is told of, and its line passed over.
  writeFile("t.txt", "h\n1  " + std::string(3 * kRead, '7') + "  2\nok\n");
  lines.clear();
  EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", [&](std::string_view line) { lines.emplace_back(line); }, limits); }),
            "no failure");
  EXPECT_EQ(told, (std::vector<std::string>{"2 1  "}));
  EXPECT_EQ(lines, (std::vector<std::string>{"h", "ok"}));
  // A space that starts the bytes of a read ends the run before it: the run
  // after it (15535 + 65636 bytes) is shorter than the word may be, though
  // the run before it and all read since are not.
  told.clear();
  limits.longestWord = 100000;
  writeFile("t.txt", "h\n" + std::string(kRead - 50000 - 3, ' ') + "\n" + std::string(50000, 'a') + " " +
                         std::string(15535, 'b') + std::string(kRead + 100, 'c') + "  1\n");
  EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", [](std::string_view) {}, limits); }), "no failure");
  EXPECT_TRUE(told.empty()) << told.front();
}

#ifndef _WIN32
// A pipe may never end: once a line of it has failed, it is read no further.
// The writer holds its last bytes (one that is no UTF-8) back until the
// reading has ended, or for ten seconds at most: a reader that read on would
// meet that byte and fail with it instead.
TEST(StreamTextLines, APipeIsReadNoFurtherThanItsFailingLine) {
  // The writer's bytes left over once the reader is gone are refused (EPIPE),
  // which must not end the test program.
  struct IgnorePipeSignal {
    void (*old)(int) = ::signal(SIGPIPE, SIG_IGN);
    ~IgnorePipeSignal() { ::signal(SIGPIPE, old); }
  } ignore;
  // Both readers: of lines, and of lines with their line feeds (a template's).
  for (const bool withLineFeeds : {false, true}) {
    SCOPED_TRACE(withLineFeeds);
    TestDir dir;
    ASSERT_EQ(::mkfifo("fifo", 0644), 0);
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread writer([&] {
      const int fd = ::open("fifo", O_WRONLY);
      if (fd < 0) return;
      // More than the reader takes at a time, so that it has its failing
      // line without waiting for the end.
      std::string head = "h\n1\n2\n";
      while (head.size() < 200000) head += "3\n";
      for (std::size_t at = 0; at < head.size();) {
        const ssize_t n = ::write(fd, head.data() + at, head.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      {
        std::unique_lock<std::mutex> hold(lock);
        ended.wait_for(hold, std::chrono::seconds(10), [&] { return done; });
      }
      (void)!::write(fd, "\x80\n", 2);  // fails with EPIPE once the reader is gone, which is the point
      ::close(fd);
    });
    std::vector<std::string> lines;
    const auto onLine = [&](std::string_view line) {
      if (line.ends_with('\n')) line.remove_suffix(1);
      lines.emplace_back(line);
      if (line == "2") throw Error("line 3 is bad");
    };
    const std::string failure = failureOf([&] {
      if (withLineFeeds) {
        streamLineFeedLines(openInput("fifo"), onLine);
      } else {
        streamTextLines("fifo", onLine);
      }
    });
    {
      const std::lock_guard<std::mutex> hold(lock);
      done = true;
    }
    ended.notify_all();
    writer.join();
    EXPECT_EQ(failure, "line 3 is bad");
    EXPECT_EQ(lines, (std::vector<std::string>{"h", "1", "2"}));
  }
}
#endif

// A reader of many lines at once takes the lines it reads, and only once no
// line has failed; a byte that is no UTF-8 after the lines it took is found,
// with its line's number, and wins over the reader's running out of memory
// in the same chunk, as over a line's failure.
TEST(StreamTextLines, AReaderOfManyLinesTakesOnlyWhileNoLineFailed) {
  TestDir dir;
  std::string text = "heading\n";
  for (int i = 1; i <= 100000; ++i) text += (i == 50000 ? "zfails" : "line") + std::string(i % 2 ? "\n" : "\r\n");
  writeFile("t.txt", text);
  std::vector<std::string> lines;
  LinesTaker taking{lines};
  std::size_t handed = 0;
  const auto failAtZ = [&](std::string_view line) {
    ++handed;
    if (line.starts_with('z')) throw Error("a line starting with z");
  };
  EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", failAtZ, {}, std::ref(taking)); }), "a line starting with z");
  EXPECT_EQ(handed, 2u);  // the heading and the failing line; the reader took every other line before it
  EXPECT_EQ(lines.size(), 49999u);
  const std::size_t callsAtFailure = taking.calls;
  writeFile("t.txt", text + "ok\n\xC3(");
  EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", failAtZ, {}, std::ref(taking)); }),
            "t.txt:100003: Failed to decode data using encoding 'utf-8': invalid byte 0xC3 at byte offset " +
                std::to_string(text.size() + 3));
  EXPECT_EQ(taking.calls, 2 * callsAtFailure);  // never asked after the failure

  // The reader runs out of memory in the second chunk, which it is handed
  // before it is decoded.
  std::string first = "h\n";
  while (first.size() < 300 * 1024) first += "line\n";
  const auto outOfMemoryAtX = [&](std::string_view bytes, std::size_t mostLines) {
    if (bytes.find('x') != std::string_view::npos) throw std::bad_alloc();
    return taking(bytes, mostLines);
  };
  writeFile("t.txt", first + "x\n\xFF\n");
  EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", [](std::string_view) {}, {}, outOfMemoryAtX); }),
            "t.txt:" + std::to_string(first.size() / 5 + 3) +
                ": Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset " +
                std::to_string(first.size() + 2));
  writeFile("t.txt", first + "x\n");
  EXPECT_EQ(failureOf([&] { streamTextLines("t.txt", [](std::string_view) {}, {}, outOfMemoryAtX); }),
            "out of memory while reading t.txt");
}

// Lines past their limit are told of with their number and first bytes, not
// handed on, and never held: as whole lines within a chunk, and as lines cut
// by a chunk's end whose end is then looked for, a CR LF across chunks
// included. Every other line, and every failure, is as without limits.
TEST(StreamTextLines, LinesPastTheirLimitAreToldOfNotHeld) {
  TestDir dir;
  constexpr std::size_t kPiece = 256 * 1024;
  constexpr std::size_t kHeading = 12, kLine = 20;
  const std::string longLine(kPiece + 100, 'y');
  const std::string contents[] = {
      "heading of 12\nline of exactly twenty\nline one longer than 20\nshort\n",
      "a heading longer than twelve\r\nshort\rnot short at all, no, not at all\r\nend",
      "h\n" + longLine + "\nz\n",
      "h\n" + std::string(kPiece - 3, 'y') + "\r\nz",
      "h\n" + std::string(kPiece - 2, 'y') + "\r\nz",
      "h\n" + std::string(kPiece - 3, 'y') + "\rz",
      "h\n" + longLine,
      "\xEF\xBB\xBF" + longLine + "\nz",
      "h\n" + longLine + "\xFF\nz",
      "h\n" + longLine + "\n\xC3(\n",
      // Lines cut by a chunk's end that end with a lone CR, and with a CR
      // that is the last byte of the next chunk, its LF in the one after.
      "h\n" + longLine + "\rz\n",
      "h\n" + std::string(2 * kPiece - 3, 'y') + "\r\nz",
      "h\n" + std::string(2 * kPiece - 3, 'y') + "\rz",
  };
  const auto limitOf = [&](std::size_t number) { return number == 1 ? kHeading : kLine; };
  for (const std::string& content : contents) {
    writeFile("t.txt", content);
    std::vector<std::string> expected;
    const std::string expectedFailure = failureOf([&] {
      const std::vector<std::string> whole = linesOf(readTextFile("t.txt"));
      for (std::size_t i = 0; i < whole.size(); ++i) {
        const std::size_t limit = limitOf(i + 1);
        expected.push_back(whole[i].size() > limit ? "long " + std::to_string(i + 1) + " " + whole[i].substr(0, limit)
                                                   : whole[i]);
      }
    });
    for (const bool taker : {false, true}) {
      std::vector<std::string> got;
      LineLimits limits;
      limits.longestHeading = kHeading;
      limits.longestLine = kLine;
      limits.onLong = [&](std::size_t number, std::string_view start) {
        got.push_back("long " + std::to_string(number) + " " + std::string(start));
      };
      LinesTaker taking{got, kLine};
      const std::string failure = failureOf([&] {
        streamTextLines(
            "t.txt", [&](std::string_view line) { got.emplace_back(line); }, limits,
            taker ? LinesCallback(std::ref(taking)) : LinesCallback());
      });
      EXPECT_EQ(failure, expectedFailure) << content.size() << " " << taker;
      if (expectedFailure == "no failure") {
        EXPECT_TRUE(got == expected) << "content of " << content.size() << " bytes, " << taker;
      }
    }
  }
}

// The lines streamLineFeedLines hands on, each with its line end, and those
// too long (longer than limit without their line end) as "long N START",
// then its failure.
std::vector<std::string> lineFeedLines(const std::string& content, std::size_t limit = SIZE_MAX,
                                       const std::function<void(std::string_view)>& onEach = {}) {
  writeFile("t.txt", content);
  std::vector<std::string> got;
  LineLimits limits;
  limits.longestHeading = limit;
  limits.longestLine = limit;
  limits.onLong = [&](std::size_t number, std::string_view start) {
    got.push_back("long " + std::to_string(number) + " " + std::string(start));
  };
  const InputFile file = openInput("t.txt");
  got.push_back(failureOf([&] {
    streamLineFeedLines(file, [&](std::string_view line) {
      if (onEach) onEach(line);
      got.emplace_back(line);
    }, limits);
  }));
  return got;
}

using Lines = std::vector<std::string>;

// A line ends at LF, CR LF or a lone CR; every byte is handed on but a byte-order
// mark; a line too long is told of and passed over, within a piece or
// across pieces (64 KiB), a carriage return at a piece's end included; a
// byte that is no UTF-8 is told at the line a LineCursor counts, whether it
// follows lines handed on, passed over or only counted after a failure.
TEST(StreamLineFeedLines, LinesWithTheirEndsAndFailures) {
  TestDir dir;
  const std::string kNone = "no failure";
  EXPECT_EQ(lineFeedLines(""), Lines{kNone});
  EXPECT_EQ(lineFeedLines("\xEF\xBB\xBF" "a\r\nb\rc\n\n\r\rd\r"), (Lines{"a\r\n", "b\r", "c\n", "\n", "\r", "\r", "d\r", kNone}));
  EXPECT_EQ(lineFeedLines("ab\nabcde\r\nabcd\r\nabcdef", 4), (Lines{"ab\n", "long 2 abcd", "abcd\r\n", "long 4 abcd", kNone}));
  // The limit counts a line without its end, whichever it is.
  EXPECT_EQ(lineFeedLines("abcd\nabcd\rabcde\nabcde\r", 4), (Lines{"abcd\n", "abcd\r", "long 3 abcd", "long 4 abcd", kNone}));
  const std::string piece(65536, 'x');
  const std::string kBad = "Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset ";
  // A CR LF cut by the first piece's end, in a line too long to hold.
  const std::string cut = "ab\n" + piece.substr(4) + "\r\ny\r\xFF";
  EXPECT_EQ(lineFeedLines(cut, 10), (Lines{"ab\n", "long 2 xxxxxxxxxx", "t.txt:4: " + kBad + "65539"}));
  EXPECT_EQ(lineFeedLines(cut.substr(0, cut.size() - 1) + "z\n", 10),
            (Lines{"ab\n", "long 2 xxxxxxxxxx", "y\r", "z\n", kNone}));
  // Lines after one passed over across pieces, to past the second piece.
  std::string after;
  Lines afterLines = {"ab\n", "long 2 " + std::string(100, 'x')};
  for (int i = 0; i < 3000; ++i) afterLines.push_back(std::to_string(i) + std::string(40, 'y') + "\n");
  for (std::size_t i = 2; i < afterLines.size(); ++i) after += afterLines[i];
  afterLines.push_back(kNone);
  EXPECT_EQ(lineFeedLines(cut.substr(0, cut.size() - 3) + after, 100), afterLines);
  // A lone CR at the first piece's end, in a line passed over and in one
  // only counted after a failure.
  const std::string lone = "ab\n" + piece.substr(4) + "\ry\r\n\xFF";
  EXPECT_EQ(lineFeedLines(lone, 10), (Lines{"ab\n", "long 2 xxxxxxxxxx", "t.txt:4: " + kBad + "65539"}));
  const auto failAtB = [](std::string_view line) {
    if (line.starts_with('b')) throw Error("a line starting with b");
  };
  EXPECT_EQ(lineFeedLines("a\nb\n" + piece.substr(5) + "\ry\r\n\xFF", SIZE_MAX, failAtB),
            (Lines{"a\n", "t.txt:5: " + kBad + "65539"}));
  EXPECT_EQ(lineFeedLines("a\nb\n" + piece + "\r\n", SIZE_MAX, failAtB), (Lines{"a\n", "a line starting with b"}));
  const auto outOfMemoryAtB = [](std::string_view line) {
    if (line.starts_with('b')) throw std::bad_alloc();
  };
  EXPECT_EQ(lineFeedLines("a\nb\n", SIZE_MAX, outOfMemoryAtB), (Lines{"a\n", "out of memory while reading t.txt"}));
  EXPECT_EQ(lineFeedLines("a\n" + piece + "\r\n"), (Lines{"a\n", piece + "\r\n", kNone}));
  // A carriage return at the first piece's end: a lone CR, or the start of
  // a CR LF, as the next piece tells.
  const std::string toPieceEnd = piece.substr(3);
  EXPECT_EQ(lineFeedLines("a\n" + toPieceEnd + "\rb\r"), (Lines{"a\n", toPieceEnd + "\r", "b\r", kNone}));
  EXPECT_EQ(lineFeedLines("a\n" + toPieceEnd + "\r\nb"), (Lines{"a\n", toPieceEnd + "\r\n", "b", kNone}));
}

// StopReading ends the reading at once, by either reader: a byte that is no
// UTF-8 past the first piece is never read.
TEST(StreamLineFeedLines, StopReadingEndsTheReadingAtOnce) {
  TestDir dir;
  writeFile("t.txt", "a\nb\n" + std::string(100000, 'x') + "\xFF");
  const auto stopAtB = [](std::string_view line) {
    if (line.starts_with('b')) throw StopReading{Error("stopped at b")};
  };
  const auto stopped = [](auto read) {
    try {
      read();
    } catch (const StopReading& stop) {
      return std::string(stop.error.what());
    }
    return std::string("not stopped");
  };
  const InputFile file = openInput("t.txt");
  EXPECT_EQ(stopped([&] { streamLineFeedLines(file, stopAtB); }), "stopped at b");
  EXPECT_EQ(stopped([&] { streamTextLines("t.txt", stopAtB); }), "stopped at b");
}

}  // namespace
