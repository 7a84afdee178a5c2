#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One file to write: its path and its whole new content.
struct FileText {
  std::string path;
  std::string_view text;
};

// The ways of the system a write may use. Both are on by default and taken
// where the system has them; the tests turn them off to take the way of a
// file system that lacks them (NFS has neither).
struct WriteMethods {
  bool unnamedFiles = true;  // new files without a name until they are put in place (Linux O_TMPFILE)
  bool exchange = true;      // swapping a new file with the old one in one step (Linux RENAME_EXCHANGE)
};

// At most this many files in one call: the names a call may have to remove
// when a signal ends the run are kept in a table of fixed size.
inline constexpr std::size_t kMaxFilesPerWrite = 8;

// Replaces the content of each file with its text, byte for byte (no
// byte-order mark, no line-ending translation): every regular file is
// replaced, or none is.
//
// First, in order, each new content is prepared: a symbolic link is followed
// as the system follows it (the link stays, its target is replaced; past 40
// links, or where the system says so, the call fails with "Too many levels of
// symbolic links" and replaces nothing), unless it leads to a device, a pipe,
// a terminal or a socket, which is opened through the path as given (so that
// /dev/stdout on a pipe, a link into /proc/self/fd, is written); an existing
// regular file must be
// writable by the caller (it is opened for writing, not truncated, and closed
// again); the text goes to a new file in the destination's directory, unnamed
// where the system allows, else a hidden ".NAME.tmp-PID-N" (N from 0, the
// next one when the name is taken), which takes over the old file's
// permission bits (and owner, where allowed). An unnamed file that the file
// system will not link in (no hard links: vfat, exFAT) is written again under
// a hidden name, and the rest of the call makes named files from the start. A destination that exists but
// is not a regular file (a device, a named pipe) is only opened then.
//
// Then each device or pipe is written directly, in order. What they received
// cannot be taken back: a later failure leaves it written.
//
// Then, in order, each new file takes its destination's place. On Linux it is
// swapped with the old file (renameat2 RENAME_EXCHANGE), so that the old one
// stays under the hidden name until every file is in place; elsewhere, or on
// a file system without the swap, the old file keeps a hidden hard link while
// the new one is renamed over it; on one without hard links either, the old
// file is renamed aside to a hidden name and the new one renamed to its place
// (between the two renames the destination is missing: a kill -9 there
// leaves the old file under its hidden name, which the removal of leftovers
// below keeps while the destination is missing). When a later file cannot be
// put in place, every earlier one is put back: the old file returns (or,
// where there was none, the new one is removed). Only then are the old files' hidden names
// removed; a descriptor held on each old file defers freeing its data to the
// end of the call, so that the hidden names last only a few system calls.
// A signal that ends the run meanwhile (see removeTemporariesOnSignals) waits
// until that step is complete.
//
// The old file is never rewritten in place: a directory that takes no new
// file fails, as does a read-only file. On any failure every new file made so
// far is removed, and every destination is as it was (devices and pipes
// aside). The failure reported is that of the first file in order that
// failed: "Cannot open file: PATH: ERROR", "PATH: cannot write: ERROR" or
// "Cannot close file: PATH: ERROR", with the system's error text, while new
// files are made and written;
// "Cannot replace file" when one cannot be put in place, followed by whether
// the others were put back. A destination whose directory has been deleted
// (it still exists for a process inside it, with no link left) is reported as
// "No such file or directory (its directory was deleted during the run)".
//
// Last, whether the call succeeded or failed, leftovers of earlier calls are
// removed: files named ".NAME.tmp-PID-N" after one of this call's
// destinations, in its directory, that have not been modified for more than
// ten minutes and whose PID is no live process on this host, while NAME
// exists. One directory listing per directory; a failure to list or remove is
// silent.
//
// When the open-files limit is reached, an unnamed new file of an earlier
// destination is given its hidden name and closed before trying again, so the
// call needs no more than one descriptor at a time.
//
// One call at a time: the table of names to remove on a signal is the
// process's.
void writeTextFiles(const std::vector<FileText>& files, WriteMethods methods = {});

// Installs handlers for SIGTERM, SIGINT and SIGHUP (those not ignored when the
// process started) that remove the hidden new files writeTextFiles has named
// so far and then end the process by the same signal, so that its exit status
// is that of the signal. Does nothing on Windows. A kill -9 runs no handler:
// what it leaves, the next call's removal of leftovers finds.
void removeTemporariesOnSignals();
