// The whole-file text read (UTF-8 and NUL validation, byte-order mark, line cutting)
// against the reference decoder and line splitter: the same lines, or the same
// failure at the same byte.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz-support.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "platform/line-cursor.h"
#include "platform/utf8.h"
#include "reference.h"

namespace {

// Checks the UTF-8 and text validators directly on slices of the input, then reads the same bytes
// back from a file through readTextFile. A rejected file must fail with exactly the message built
// by expectedDecodeFailure, and that ends the run. For accepted text the run goes on to compare
// the content, the lines cut by the cursor and the line numbers with the reference.
std::string expectedDecodeFailure(const std::string& path, std::string_view bytes, std::size_t at) {
  const std::string where = path + ":" + std::to_string(reference::lineOf(bytes, at));
  if (bytes[at] == '\0') {
    return where + ": the file holds a NUL byte at byte offset " + std::to_string(at) +
           ", which no text does (a file zero-filled by a crash?)";
  }
  char byte[8];
  // The cast to unsigned char keeps a byte such as 0xFF from being sign-extended where char is
  // signed, so at most two hex digits are printed.
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(bytes[at])));
  return path + ":" + std::to_string(reference::lineOf(bytes, at)) +
         ": Failed to decode data using encoding 'utf-8': invalid byte " + byte + " at byte offset " +
         std::to_string(at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ScratchDir scratch;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = "text.csv";
  putFile(path, bytes);

  // Found in the raw bytes, so the offset counts a leading byte-order mark too.
  const auto invalid = reference::firstNonText(bytes);

  // The validators on their own, at every start offset within one 8-byte
  // word, so that their word-at-a-time paths meet the sequences at every
  // alignment.
  for (std::size_t shift = 0; shift < 8 && shift <= size; ++shift) {
    // A slice may begin in the middle of a multi-byte sequence, and its offsets count from its own
    // start. A 3-byte input gives shifts 0 to 3, the last one an empty slice.
    const std::string_view slice = bytes.substr(shift);
    const auto expected = reference::firstInvalid(slice);
    const std::size_t got = findInvalidUtf8(slice);
    check(got == (expected ? *expected : std::string_view::npos),
          "findInvalidUtf8 at shift " + std::to_string(shift) + " says " + std::to_string(got));
    const auto expectedText = reference::firstNonText(slice);
    const std::size_t gotText = findNonText(slice);
    check(gotText == (expectedText ? *expectedText : std::string_view::npos),
          "findNonText at shift " + std::to_string(shift) + " says " + std::to_string(gotText));
  }

  std::string text;
  try {
    text = readTextFile(path);
  } catch (const Error& failure) {
    check(invalid.has_value(), std::string("valid text was rejected: ") + failure.what());
    // Dereferencing invalid is allowed here only because the check before it aborts when it is
    // empty.
    check(failure.what() == expectedDecodeFailure(path, bytes, *invalid),
          std::string("unexpected decoding failure: ") + failure.what() +
              "\n  expected: " + expectedDecodeFailure(path, bytes, *invalid));
    return 0;
  }
  check(!invalid.has_value(), "a byte that is no text at " + std::to_string(invalid.value_or(0)) + " was accepted");

  std::string_view expectedText = bytes;
  // One mark at most is dropped: EF BB BF 61 must read as "a", and a second mark would stay in the
  // text.
  if (expectedText.starts_with("\xEF\xBB\xBF")) expectedText.remove_prefix(3);
  check(text == expectedText, "the text read differs from the file's bytes");

  const std::vector<std::string_view> expected = reference::lines(expectedText);
  std::vector<std::string_view> got;
  LineCursor cursor = lineCursor(text);
  std::string_view line;
  while (nextLine(cursor, line)) {
    // Stops a cursor that never ends. With two reference lines a third is still stored, for the
    // count check below to report, and a fourth aborts here.
    check(got.size() < expected.size() + 1, "more lines than the reference");
    got.push_back(line);
  }
  check(got.size() == expected.size(),
        "line count " + std::to_string(got.size()) + ", reference " + std::to_string(expected.size()));
  for (std::size_t i = 0; i < got.size(); ++i) {
    check(got[i] == expected[i], "line " + std::to_string(i + 1) + " differs from the reference");
  }

  // Line numbers of every offset agree with the reference count.
  for (std::size_t offset = 0; offset <= text.size() && offset < 256; ++offset) {
    // Offsets 0 to 255 at most are tried; for a text shorter than 256 bytes they include the
    // position just past its last byte.
    check(lineNumberAt(text, offset) == reference::lineOf(text, offset),
          "lineNumberAt(" + std::to_string(offset) + ") differs from the reference");
  }
  return 0;
}
