#pragma once

#include <string>
#include <string_view>

// Replaces the file's content with text, byte for byte (no byte-order mark, no
// line-ending translation).
//
// A regular file (or a missing one) is never left half-written: the text goes
// to a temporary file in the same directory, which is closed and then renamed
// over the destination; on any failure the temporary file is removed and the
// old file is exactly as it was. The new file keeps the old one's permission
// bits. A symbolic link is followed, so the link stays and its target is
// replaced. A destination that exists but is not a regular file (a device, a
// named pipe) is opened and written directly.
//
// Failures say "Cannot open file", "writeFrom failed" or "Cannot close file"
// with the path and the system's error text.
void writeTextFile(const std::string& path, std::string_view text);
