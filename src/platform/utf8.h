#pragma once

#include <cstddef>
#include <string_view>

// Position of the first byte that does not belong to a well-formed UTF-8
// sequence, or std::string_view::npos when the whole text is valid. Overlong
// forms, encoded surrogates, code points above U+10FFFF, truncated sequences
// and stray continuation bytes are all rejected.
std::size_t findInvalidUtf8(std::string_view text);

// The same, but a NUL byte, which is UTF-8 yet never part of a text file (a
// file zero-filled by a crash is all NULs), also counts as invalid.
std::size_t findNonText(std::string_view text);

// Byte offset at which the last character of a valid UTF-8 text starts; 0 for
// an empty text.
std::size_t lastCharStart(std::string_view text);
