#pragma once

#include <string>
#include <string_view>
#include <vector>

// One file to write: its path and its whole new content.
struct FileText {
  std::string path;
  std::string_view text;
};

// Replaces the content of each file with its text, byte for byte (no
// byte-order mark, no line-ending translation), such that no file is replaced
// before every one of them is completely written.
//
// First, in order, each new content is prepared: a symbolic link is followed
// (the link stays, its target is replaced); an existing regular file must be
// writable by the caller (it is opened for writing, not truncated, and closed
// again); the text goes to a new file in the destination's directory, unnamed
// where the system allows (O_TMPFILE), else a hidden ".NAME.tmp-PID-N" (N
// from 0, the next one when the name is taken), which takes over the old
// file's permission bits (and owner, where allowed). A destination that exists
// but is not a regular file (a device, a named pipe) is only opened then.
// Then, in order, each file is put in place: a device or pipe is written
// directly, a new file is renamed over the destination.
//
// The old file is never rewritten in place: a directory that takes no new
// file fails, as does a read-only file. On any failure every new file made so
// far is removed; a failure before the renames leaves every destination as it
// was. The failure reported is that of the first file in order that failed:
// "Cannot open file", "writeFrom failed" or "Cannot close file" with the path
// and the system's error text.
//
// When the open-files limit is reached, an unnamed new file of an earlier
// destination is given its hidden name and closed before trying again, so the
// call needs no more than one descriptor at a time.
void writeTextFiles(const std::vector<FileText>& files);
