#pragma once

#include <cstddef>
#include <new>
#include <string>

#include "platform/error.h"

// The whole file as bytes. Fails with "Cannot open file" (or "Cannot read
// file") followed by the path and the system's error text.
std::string readWholeFile(const std::string& path);

// The whole file as UTF-8 text: every byte is validated before any line is
// looked at, and a byte-order mark at the very start is dropped. Invalid
// UTF-8 fails with "Failed to decode data using encoding 'utf-8'", the path,
// and the line and byte offset of the bad byte.
std::string readTextFile(const std::string& path);

// True when path names something that exists but is neither a regular file
// nor a directory: a pipe or a device, which may block or never end.
bool isPipeOrDevice(const std::string& path);

// True when something of that name exists.
bool fileExists(const std::string& path);

// The file's size, or 0 when the system gives none: a hint for planning.
std::size_t fileSizeHint(const std::string& path);
