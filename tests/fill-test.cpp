// Filling PEST templates: a table of templates and parameter value files,
// each with the text it fills to or the failure it gives.

#include "fill.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "test-dir.h"

namespace {

struct Case {
  const char* name;
  std::string tpl;                 // the template's text
  std::vector<std::string> files;  // the parameter value files' texts: a.par, b.par, ...
  std::string result;              // the filled text, or the failure
};

std::string fill(const Case& c) {
  writeFile("t.tpl", c.tpl);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    paths.push_back(std::string(1, static_cast<char>('a' + i)) + ".par");
    writeFile(paths.back(), c.files[i]);
  }
  try {
    return filledTemplate("t.tpl", paths);
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

const std::string kPar = "single point\nw_c1l1_ -1010.6 1.0 0.0\nw_c2l1_ 0.12345679 1.0 0.0\n";

TEST(Fill, TemplatesAndTheirResults) {
  const std::vector<Case> cases = {
      {"fields right-justified, text around them kept", "ptf ~\n1 1 1 ~ w_c1l1_  ~ x\n~w_c2l1_  ~~w_c1l1_~\n",
       {kPar}, "1 1 1      -1010.6 x\n 0.12345679  -1010.6\n"},
      {"names in any case, line ends kept, last line open", "PTF $\r\n$W_C1L1_$\r\nno field\n$w_C2l1_    $",
       {kPar}, "  -1010.6\r\nno field\n   0.12345679"},
      {"a value exactly as wide as its field", "ptf #\n#w_c1l#\n", {"double point\nw_c1l -1010.6\n"}, "-1010.6\n"},
      {"values from several files, the same text twice is fine", "ptf ~\n~ a ~ ~ b ~\n",
       {"single point\na 1.5 1 0\n", "single point\nb 2.5 1 0\nA 1.5 1 0\n"}, "  1.5   2.5\n"},
      {"values after one given twice", "ptf ~\n~ a ~ ~ b ~\n", {"single point\na 1.5\nA 1.5\nb 2.5\n"},
       "  1.5   2.5\n"},
      {"only the ptf line", "ptf ~\n", {kPar}, ""},
      {"too narrow", "ptf ~\nx ~w_c1l1_~\n", {"single point\nw_c1l1_ -1010.60000 1.0 0.0\n"},
       "t.tpl:2: parameter \"w_c1l1_\": its value \"-1010.60000\" needs 11 characters, but the field \"~w_c1l1_~\" "
       "has 9 from marker to marker"},
      {"unknown name", "ptf ~\n\n~ w_c9l1_ ~\n", {kPar},
       "t.tpl:3: parameter \"w_c9l1_\" of the field \"~ w_c9l1_ ~\" is in no parameter value file read"},
      {"no closing marker", "ptf ~\n~ w_c1l1_ ~ ~ w_c2l1_\n", {kPar},
       "t.tpl:2: the field \"~ w_c2l1_\" has no closing marker \"~\" on its line"},
      {"no name", "ptf ~\n~   ~\n", {kPar}, "t.tpl:2: the field \"~   ~\" holds no parameter name"},
      {"a letter as marker", "ptf x\n", {kPar},
       "t.tpl:1: the marker \"x\" is a letter or a digit, which a template's own text may hold: choose another "
       "character, such as \"$\" or \"~\""},
      {"a digit as marker", "ptf 7\n", {kPar},
       "t.tpl:1: the marker \"7\" is a letter or a digit, which a template's own text may hold: choose another "
       "character, such as \"$\" or \"~\""},
      {"no marker", "ptf \n", {kPar},
       "t.tpl:1: the first line is \"ptf \": \"ptf\" is followed by the marker, one character, and nothing else"},
      {"more after the marker", "ptf ~ ~\n", {kPar},
       "t.tpl:1: the first line is \"ptf ~ ~\": \"ptf\" is followed by the marker, one character, and nothing else"},
      {"no ptf line", "jtf ~\n", {kPar},
       "t.tpl:1: no PEST template: its first line is \"jtf ~\", not \"ptf\" and the marker character"},
      {"ptf run into the marker", "ptf~\n", {kPar},
       "t.tpl:1: no PEST template: its first line is \"ptf~\", not \"ptf\" and the marker character"},
      {"an empty template", "", {kPar}, "t.tpl: no PEST template: it is empty"},
      {"no parameter value file", "ptf ~\n", {"w_c1l1_ 1.0 1.0 0.0\n"},
       "a.par:1: no parameter value file: its first line is \"w_c1l1_ 1.0 1.0 0.0\", not \"single point\" or "
       "\"double point\""},
      {"an empty parameter value file", "ptf ~\n", {""}, "a.par: no parameter value file: it is empty"},
      {"a name without a value", "ptf ~\n", {"single point\n\nw_c1l1_\n"},
       "a.par:3: parameter \"w_c1l1_\" has no value: a line holds a name, a value, a scale and an offset"},
      {"a value that is no number", "ptf ~\n", {"single point\nw_c1l1_ 1,5 1.0 0.0\n"},
       "a.par:2: parameter \"w_c1l1_\": its value \"1,5\" is no number"},
      {"a value that is not finite", "ptf ~\n", {"single point\nw_c1l1_ NaN 1.0 0.0\n"},
       "a.par:2: parameter \"w_c1l1_\": its value \"NaN\" is not finite, which no model reads"},
      {"an infinite value", "ptf ~\n", {"single point\nw_c1l1_ Infinity 1.0 0.0\n"},
       "a.par:2: parameter \"w_c1l1_\": its value \"Infinity\" is not finite, which no model reads"},
      {"a negative infinite value", "ptf ~\n", {kPar + "w_c3l1_ -Infinity 1.0 0.0\n"},
       "a.par:4: parameter \"w_c3l1_\": its value \"-Infinity\" is not finite, which no model reads"},
      {"a value beyond the doubles", "ptf ~\n", {"single point\nw_c1l1_ 1e999 1.0 0.0\n"},
       "a.par:2: parameter \"w_c1l1_\": its value \"1e999\" is not finite, which no model reads"},
      {"a scale", "ptf ~\n", {"single point\nw_c1l1_ 2.0 2.0 0.0\n"},
       "a.par:2: parameter \"w_c1l1_\": scale \"2.0\" and offset \"0.0\": its model value is value times scale plus "
       "offset, but a filled field holds the value's text as written, so the scale must be 1 and the offset 0"},
      {"an offset", "ptf ~\n", {"single point\nw_c1l1_ 2.0 1 1\n"},
       "a.par:2: parameter \"w_c1l1_\": scale \"1\" and offset \"1\": its model value is value times scale plus "
       "offset, but a filled field holds the value's text as written, so the scale must be 1 and the offset 0"},
  };
  TestDir dir;
  for (const Case& c : cases) EXPECT_EQ(fill(c), c.result) << c.name;
}

// A template's line ends at LF, CR LF or a lone CR, as an editor shows it,
// and its line end is copied as it is; the rest of the file is read as
// readTextFile reads it (a byte-order mark dropped, a byte that is no UTF-8
// told at the line an editor shows).
TEST(Fill, TemplateLineEndsAndBytes) {
  const std::string kAB = "single point\na 1.5\nb 22\n";
  const std::vector<Case> cases = {
      {"LF alone", "ptf ~\n~a~ x\n\n~ b ~\n", {kAB}, "1.5 x\n\n   22\n"},
      {"CR LF alone", "ptf ~\r\n~a~ x\r\n\r\n~ b ~\r\n", {kAB}, "1.5 x\r\n\r\n   22\r\n"},
      {"a lone CR alone", "ptf ~\r~a~ x\r\r~ b ~\r", {kAB}, "1.5 x\r\r   22\r"},
      {"mixed, the first line ended by a lone CR", "ptf ~\r~a~\r\n\r\n\r~b~\n~ b ~", {kAB},
       "1.5\r\n\r\n\r 22\n   22"},
      {"lone CRs past the longest first line", "ptf ~\r" + repeated("~a~ x\r", 300), {kAB},
       repeated("1.5 x\r", 300)},
      {"CR LF, a lone CR and no final line feed", "ptf ~\r\n~a~x\ry~b~\r\n\r\r\n~ b ~", {kAB},
       "1.5x\ry 22\r\n\r\r\n   22"},
      {"a carriage return before CR LF", "ptf ~\n~a~\r\r\n", {kAB}, "1.5\r\r\n"},
      {"a field across a lone CR", "ptf ~\n~ a\r~\n", {kAB},
       "t.tpl:2: the field \"~ a\" has no closing marker \"~\" on its line"},
      {"a line of a lone CR ended by the last line", "ptf ~\n\r~b~", {kAB}, "\r 22"},
      {"a byte-order mark is no byte of the output", "\xEF\xBB\xBFptf ~\n~b~\n", {kAB}, " 22\n"},
      // U+FEFF starting a line cut by the end of the first piece read.
      {"a byte-order mark past the start is kept", "ptf ~\n" + std::string(65000, 'a') + "\n\xEF\xBB\xBF~b~" +
       std::string(1000, 'c'), {kAB}, std::string(65000, 'a') + "\n\xEF\xBB\xBF 22" + std::string(1000, 'c')},
      {"a lone CR ends the first line", "ptf ~\r~a~\n", {kAB}, "1.5\n"},
      {"a bad byte at the line an editor counts", "ptf ~\n~a~\rx\r\n\xFF\n", {kAB},
       "t.tpl:4: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset 13"},
      {"a bad byte past the first piece after lone CRs in a row", "ptf ~\n\r\rx\n" + std::string(65536, 'y') + "\n\xFF",
       {kAB}, "t.tpl:6: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset 65547"},
      {"a bad byte told before a bad field", "ptf ~\n~zz~\n\n\xC3(", {kAB},
       "t.tpl:4: Failed to decode data using encoding 'utf-8': invalid byte 0xC3 at byte offset 12"},
      // A CR LF cut by the end of the first piece read (64 KiB) after a
      // failure, when the lines are only counted.
      {"a bad byte counted past a CR LF cut by a piece's end",
       "ptf ~\n~zz~\n" + std::string(65535 - 11, 'x') + "\r\ny\r\xFF", {kAB},
       "t.tpl:5: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset 65539"},
  };
  TestDir dir;
  for (const Case& c : cases) EXPECT_EQ(fill(c), c.result) << c.name;
}

// A name given two texts (two wells of one name, or two names that differ
// only in case) fails only where a field holds it, naming both places and
// how to choose; the same text twice is one value.
TEST(Fill, ANameGivenTwice) {
  const std::string kTwice = "single point\nw_c1l1_ -1010.6 1.0 0.0\nb 2.5\n";
  const std::string kOther = "single point\nw_c1l1_ -1010.60 1.0 0.0\n";
  const std::vector<Case> cases = {
      {"two files, used", "ptf ~\n~b ~\n~  w_c1l1_ ~\n", {kTwice, kOther},
       "t.tpl:3: parameter \"w_c1l1_\" of the field \"~  w_c1l1_ ~\" is given two values, \"-1010.6\" at a.par:2 "
       "and \"-1010.60\" at b.par:2 (two wells of one name): a template field holds one value: pass only the "
       "parameter value file meant, as PARFILE"},
      {"two files, unused", "ptf ~\n~b ~\n", {kTwice, kOther}, " 2.5\n"},
      {"two files, the same text", "ptf ~\n~ w_c1l1_ ~\n", {kTwice, kTwice}, "    -1010.6\n"},
      {"one file, used", "ptf ~\n~ w_c1l1_  ~\n", {kTwice + "w_c1l1_ 3\n"},
       "t.tpl:2: parameter \"w_c1l1_\" of the field \"~ w_c1l1_  ~\" is given two values, \"-1010.6\" at a.par:2 "
       "and \"3\" at a.par:4 (two wells of one name): a template field holds one value: keep one of the two lines "
       "in a.par, or give each its own name"},
      {"one file, unused", "ptf ~\n~b~\n", {kTwice + "w_c1l1_ 3\n"}, "2.5\n"},
      {"one file, the same text", "ptf ~\n~w_c1l1_~\n", {kTwice + "w_c1l1_ -1010.6\n"}, "  -1010.6\n"},
      {"names differing in case, used", "ptf ~\n~w_C1L1_~\n", {"single point\nw_c1L1_ 1.0\nW_c1l1_ 2.0\n"},
       "t.tpl:2: parameter \"w_C1L1_\" of the field \"~w_C1L1_~\" is given two values, \"1.0\" at a.par:2 as "
       "\"w_c1L1_\" and \"2.0\" at a.par:3 as \"W_c1l1_\" (PEST takes names that differ only in case for one): a "
       "template field holds one value: keep one of the two lines in a.par, or give each its own name"},
      {"names differing in case, unused", "ptf ~\n~b~\n", {"single point\nw_c1L1_ 1.0\nW_c1l1_ 2.0\nb 4\n"},
       "  4\n"},
      {"three texts: the first two named", "ptf ~\n~   w_c1l1_   ~\n", {kTwice, kOther, "single point\nw_c1l1_ 7\n"},
       "t.tpl:2: parameter \"w_c1l1_\" of the field \"~   w_c1l1_   ~\" is given two values, \"-1010.6\" at "
       "a.par:2 and \"-1010.60\" at b.par:2 (two wells of one name): a template field holds one value: pass only "
       "the parameter value file meant, as PARFILE"},
      {"a field's failure on an earlier line first", "ptf ~\n~nobody~\n~w_c1l1_~\n", {kTwice, kOther},
       "t.tpl:2: parameter \"nobody\" of the field \"~nobody~\" is in no parameter value file read"},
  };
  TestDir dir;
  for (const Case& c : cases) EXPECT_EQ(fill(c), c.result) << c.name;
}

// "nopoint" is PEST's other way of writing numbers: the values' texts are
// copied either way.
TEST(Fill, HeadingsOfEveryPrecisionAndPoint) {
  const std::vector<Case> cases = {
      {"single nopoint", "ptf ~\n~a  ~\n", {"single nopoint\na 15 1 0\n"}, "   15\n"},
      {"double nopoint", "ptf ~\n~a    ~\n", {"DOUBLE  NoPoint\r\na 1.5E+01 1 0\r\n"}, "1.5E+01\n"},
      {"nopoint and point", "ptf ~\n~a~~b~\n", {"double nopoint\na 1\n", "single point\nb 2\n"}, "  1  2\n"},
      {"nopoint run together", "ptf ~\n", {"single nopoint point\na 1\n"},
       "a.par:1: no parameter value file: its first line is \"single nopoint point\", not \"single point\" or "
       "\"double point\""},
      {"no point word", "ptf ~\n", {"single no point\na 1\n"},
       "a.par:1: no parameter value file: its first line is \"single no point\", not \"single point\" or "
       "\"double point\""},
  };
  TestDir dir;
  for (const Case& c : cases) EXPECT_EQ(fill(c), c.result) << c.name;
}

// Which failure is told when the template and a parameter value file both
// fail: the template's reading first, then the parameter value files, then
// the template's lines.
TEST(Fill, TemplateAndParameterFailuresInTurn) {
  const std::vector<Case> cases = {
      {"an undecodable template", "ptf ~\n\xFF", {"nonsense\n"},
       "t.tpl:2: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset 6"},
      {"no ptf line", "jtf ~\n", {"nonsense\n"},
       "a.par:1: no parameter value file: its first line is \"nonsense\", not \"single point\" or \"double point\""},
      {"an empty template", "", {""}, "a.par: no parameter value file: it is empty"},
      {"a first line too long", std::string(5000, 'x'), {""}, "a.par: no parameter value file: it is empty"},
      {"a bad value before a bad byte of its file", "ptf ~\n", {"single point\nw x\n\xFF"},
       "a.par:3: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset 17"},
      // The lines after a failing one, read only to be decoded, are counted
      // to the bad byte's line, lone carriage returns among them.
      {"a bad byte far past a failing field", "ptf ~\n~nobody~\n" + repeated("x\r\n", 30000) + "y\rz\n\xFF",
       {"single point\nw 1.5\n"},
       "t.tpl:30005: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset 90019"},
  };
  TestDir dir;
  for (const Case& c : cases) EXPECT_EQ(fill(c), c.result) << c.name;
  EXPECT_EQ(failureOf([] { filledTemplate("missing.tpl", {"a.par"}); }),
            "Cannot open file: missing.tpl: No such file or directory");
}

// A first line longer than any heading, and a parameter line longer than
// any parameter needs, fail from their start without the file being read on
// (a bad byte past the first piece read, 64 KiB, is never seen); the limits
// count a line's bytes without its line end.
TEST(Fill, LinesTooLongToBeRead) {
  const std::string kPastFirstPiece = std::string(100000, 'x') + "\xFF";
  const std::string kStartShown = std::string(40, 'x');
  const std::string kW = "single point\nw 1.5\n";
  const std::string kTooLongTemplate = "t.tpl:1: no PEST template: its first line is \"" + kStartShown +
                                       "\"... (more than 1024 bytes), not \"ptf\" and the marker character";
  const std::string kTooLongHeading = "a.par:1: no parameter value file: its first line is \"" + kStartShown +
                                      "\"... (more than 1024 bytes), not \"single point\" or \"double point\"";
  const std::vector<Case> cases = {
      {"a template's first line of 1024 bytes", std::string(1024, 'x') + "\r\n", {kW},
       "t.tpl:1: no PEST template: its first line is \"" + std::string(80, 'x') +
           "\"... (1024 characters), not \"ptf\" and the marker character"},
      {"a template's first line of 1025 bytes", std::string(1025, 'x') + "\r\n", {kW}, kTooLongTemplate},
      {"a template's first line without an end", std::string(1025, 'x'), {kW}, kTooLongTemplate},
      {"a template's first line past the first piece", kPastFirstPiece, {kW}, kTooLongTemplate},
      {"a long first line's start cut before a character", "x" + repeated("\xC3\xA9", 600), {kW},
       "t.tpl:1: no PEST template: its first line is \"x" + repeated("\xC3\xA9", 19) +
           "\"... (more than 1024 bytes), not \"ptf\" and the marker character"},
      {"a template's data line has no limit", "ptf ~\n" + std::string(2000000, ' ') + "~w~\n", {kW},
       std::string(2000000, ' ') + "1.5\n"},
      {"a heading of 1024 bytes", "ptf ~\n", {"single point" + std::string(1012, ' ') + "\r"}, ""},
      {"a heading of 1025 bytes", "ptf ~\n", {std::string(1025, 'x') + "\n"}, kTooLongHeading},
      {"a heading past the first piece", "ptf ~\n", {kPastFirstPiece}, kTooLongHeading},
      {"a parameter line of 1 MiB", "ptf ~\n~w  ~\n", {"single point\nw 1.5" + std::string((1 << 20) - 5, ' ')},
       "  1.5\n"},
      {"a parameter line past 1 MiB", "ptf ~\n", {"single point\n\nw 1.5" + std::string(3 << 20, ' ') + "\xFF"},
       "a.par:3: the line is longer than 1048576 bytes, more than any parameter line needs; it starts \"w 1.5" +
           std::string(35, ' ') + "\""},
  };
  TestDir dir;
  for (const Case& c : cases) EXPECT_EQ(fill(c), c.result) << c.name;
}

#ifndef _WIN32
// Feeds the named pipe at path: head, then filler over and over, until its
// reader closes it. So that a reader that never stops fails the test rather
// than hang it or fill the memory, the writer gives up after 64 MiB, after
// 60 seconds, or once told to stop; it never blocks on a write. Returns the
// bytes written.
std::size_t feedPipe(const std::string& path, const std::string& head, char filler, const std::atomic<bool>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto waitedTooLong = [&] { return stop || std::chrono::steady_clock::now() > deadline; };
  int fd = -1;
  // Without a reader, a writer's open that does not block fails (ENXIO).
  while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
    if (errno != ENXIO || waitedTooLong()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string block = head + std::string(std::size_t{64} * 1024, filler);
  std::size_t written = 0;
  std::size_t at = 0;  // in block; once past head, the filler alone is written again
  while (written < (std::size_t{64} << 20) && !waitedTooLong()) {
    const ssize_t n = ::write(fd, block.data() + at, block.size() - at);
    if (n < 0) {
      if (errno == EPIPE) break;  // the reader has closed the pipe
      if (errno != EAGAIN && errno != EINTR) break;
      pollfd room{fd, POLLOUT, 0};
      (void)::poll(&room, 1, 100);
      continue;
    }
    written += static_cast<std::size_t>(n);
    at += static_cast<std::size_t>(n);
    if (at == block.size()) at = head.size();
  }
  ::close(fd);
  return written;
}

// Runs filledTemplate with the template or the first parameter value file a
// named pipe that never ends; gives its failure and the bytes fed to it.
struct Endless {
  std::string failure;
  std::size_t fed = 0;
};

Endless fillFromEndlessPipe(bool templateIsPipe, const std::string& head, char filler) {
  const std::string pipe = templateIsPipe ? "t.tpl" : "a.par";
  std::filesystem::remove("t.tpl");
  std::filesystem::remove("a.par");
  if (::mkfifo(pipe.c_str(), 0644) != 0) return {"no pipe could be made", 0};
  if (templateIsPipe) {
    writeFile("a.par", kPar);
  } else {
    writeFile("t.tpl", "ptf ~\n~w_c1l1_~\n");
  }
  std::atomic<bool> stop{false};
  std::size_t fed = 0;
  std::thread writer([&] { fed = feedPipe(pipe, head, filler, stop); });
  Endless result;
  result.failure = failureOf([] { filledTemplate("t.tpl", {"a.par"}); });
  stop = true;
  writer.join();
  result.fed = fed;
  return result;
}

// A template or a parameter value file that never ends fails as soon as its
// bytes show it is none: at the first byte that is no UTF-8, or once a line
// is longer than its limit, having read no more than a few pieces of it.
TEST(Fill, EndlessPipesFailAtOnce) {
  struct PipeCase {
    const char* name;
    bool templateIsPipe;
    std::string head;
    char filler;
    std::string failure;
  };
  const std::string kStart = std::string(40, 'x');
  const std::vector<PipeCase> cases = {
      {"a template of bad bytes", true, "ptf ~\n~w_c1l1_~\n", '\xFF',
       "t.tpl:3: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset 16"},
      {"a template's endless first line", true, "ptf", 'x',
       "t.tpl:1: no PEST template: its first line is \"ptf" + kStart.substr(3) +
           "\"... (more than 1024 bytes), not \"ptf\" and the marker character"},
      {"a parameter value file of bad bytes", false, "single point\n", '\xFE',
       "a.par:2: Failed to decode data using encoding 'utf-8': invalid byte 0xFE at byte offset 13"},
      {"a parameter value file's endless first line", false, "single", 'x',
       "a.par:1: no parameter value file: its first line is \"single" + kStart.substr(6) +
           "\"... (more than 1024 bytes), not \"single point\" or \"double point\""},
      {"a parameter value file's endless line", false, "single point\nw_c1l1_ 1", '0',
       "a.par:2: the line is longer than 1048576 bytes, more than any parameter line needs; it starts \"w_c1l1_ 1" +
           std::string(31, '0') + "\""},
      {"a template of zeros", true, "ptf ~\n", '\0',
       "t.tpl:2: the file holds a NUL byte at byte offset 6, which no text does (a file zero-filled by a crash?)"},
      {"a parameter value file of zeros", false, "", '\0',
       "a.par:1: the file holds a NUL byte at byte offset 0, which no text does (a file zero-filled by a crash?)"},
  };
  // A write to a pipe whose reader has gone fails (EPIPE) instead of ending
  // the process.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
  TestDir dir;
  for (const PipeCase& c : cases) {
    const Endless e = fillFromEndlessPipe(c.templateIsPipe, c.head, c.filler);
    EXPECT_EQ(e.failure, c.failure) << c.name;
    // What the reader took, at most a line's limit and a few pieces more,
    // and what the pipe holds besides.
    EXPECT_LT(e.fed, std::size_t{8} << 20) << c.name;
  }
  ::sigaction(SIGPIPE, &before, nullptr);
}

// Random bytes, as a device gives them without end, fail at the first that
// is no UTF-8, whichever file they are.
TEST(Fill, RandomDevicesFailAtOnce) {
  if (!std::filesystem::exists("/dev/urandom")) GTEST_SKIP() << "no /dev/urandom here";
  TestDir dir;
  writeFile("t.tpl", "ptf ~\n~w_c1l1_~\n");
  writeFile("a.par", kPar);
  // The files as plain names, not bindings: a lambda takes no structured
  // binding in clang 14.
  for (const auto& files : {std::pair{"/dev/urandom", "a.par"}, std::pair{"t.tpl", "/dev/urandom"}}) {
    const std::string failure = failureOf([&] { filledTemplate(files.first, {files.second}); });
    EXPECT_TRUE(failure.starts_with("/dev/urandom:")) << failure;
    // Random bytes hold a NUL now and then before their first byte that is
    // no UTF-8: either is the first that is no text.
    EXPECT_TRUE(failure.find(": Failed to decode data using encoding 'utf-8': invalid byte 0x") != std::string::npos ||
                failure.find(": the file holds a NUL byte at byte offset ") != std::string::npos)
        << failure;
  }
  // Zeros fail at the first byte, whichever file they are.
  for (const auto& files : {std::pair{"/dev/zero", "a.par"}, std::pair{"t.tpl", "/dev/zero"}}) {
    EXPECT_EQ(failureOf([&] { filledTemplate(files.first, {files.second}); }),
              "/dev/zero:1: the file holds a NUL byte at byte offset 0, which no text does (a file zero-filled by a "
              "crash?)");
  }
}

// A template that is missing fails at once, though a parameter value file
// is a pipe that no one writes to: the pipe is never waited for.
TEST(Fill, AMissingTemplateWaitsForNoPipe) {
  TestDir dir;
  ASSERT_EQ(::mkfifo("a.par", 0644), 0);
  std::atomic<bool> done{false}, opened{false};
  std::thread watcher([&] {
    // A writer's end opens without waiting only while a reader has the pipe
    // open: should the fill open it, it is told so, and let go at once.
    while (!done) {
      const int fd = ::open("a.par", O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        opened = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const std::string failure = failureOf([&] { filledTemplate("missing.tpl", {"a.par"}); });
  done = true;
  watcher.join();
  EXPECT_EQ(failure, "Cannot open file: missing.tpl: No such file or directory");
  EXPECT_FALSE(opened);
}
#endif

// The output is replaced whole, or, when filling fails, left as it was.
TEST(Fill, OutputReplacedOnlyWhenFilled) {
  TestDir dir;
  writeFile("a.par", kPar);
  writeFile("out.wel", "old\n");
  writeFile("t.tpl", "ptf ~\n~w_c9l1_~\n");
  EXPECT_NE(failureOf([] { fillTemplate("t.tpl", "out.wel", {"a.par"}); }), "no failure");
  EXPECT_EQ(readFile("out.wel"), "old\n");
  writeFile("t.tpl", "ptf ~\n~w_c1l1_~\n");
  EXPECT_EQ(failureOf([] { fillTemplate("t.tpl", "out.wel", {"a.par"}); }), "no failure");
  EXPECT_EQ(readFile("out.wel"), "  -1010.6\n");
}

// An output that is a file the filling reads, by its own name, another
// name or a link, fails before anything is read or written, naming both.
TEST(Fill, OutputThatIsAnInputIsRefused) {
  TestDir dir;
  struct Refused {
    const char* name;
    std::string output;
    std::string failure;
  };
  std::vector<Refused> cases = {
      {"the template", "t.tpl",
       "t.tpl: the output is the template t.tpl (one file), which filling would replace: name another file as "
       "OUTPUT"},
      {"the template by another name", "./t.tpl",
       "./t.tpl: the output is the template t.tpl (one file), which filling would replace: name another file as "
       "OUTPUT"},
      {"a parameter value file", "b.par",
       "b.par: the output is the parameter value file b.par (one file), which filling would replace: name another "
       "file as OUTPUT"},
  };
#ifndef _WIN32
  writeFile("t.tpl", "");
  writeFile("b.par", "");
  std::filesystem::create_hard_link("b.par", "hard.par");
  std::filesystem::create_symlink("t.tpl", "link.tpl");
  cases.push_back({"a hard link to a parameter value file", "hard.par",
                   "hard.par: the output is the parameter value file b.par (one file), which filling would replace: "
                   "name another file as OUTPUT"});
  cases.push_back({"a symbolic link to the template", "link.tpl",
                   "link.tpl: the output is the template t.tpl (one file), which filling would replace: name another "
                   "file as OUTPUT"});
#endif
  for (const Refused& c : cases) {
    writeFile("t.tpl", "ptf ~\n~w_c1l1_~\n");
    writeFile("a.par", kPar);
    writeFile("b.par", "single point\nb 1\n");
    EXPECT_EQ(failureOf([&] { fillTemplate("t.tpl", c.output, {"a.par", "b.par"}); }), c.failure) << c.name;
    EXPECT_EQ(readFile("t.tpl"), "ptf ~\n~w_c1l1_~\n") << c.name;
    EXPECT_EQ(readFile("b.par"), "single point\nb 1\n") << c.name;
  }
  // Another output is filled as ever.
  EXPECT_EQ(failureOf([] { fillTemplate("t.tpl", "out.wel", {"a.par", "b.par"}); }), "no failure");
  EXPECT_EQ(readFile("out.wel"), "  -1010.6\n");
}

}  // namespace
