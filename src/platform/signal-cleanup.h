#pragma once

#include <string>

// The hidden new files of writeTextFiles that a signal ending the run must
// take with it: their names are noted here while they exist, and
// removeTemporariesOnSignals (file-write.h) installs the handlers that
// remove them. Where the system has no such signals (Windows) nothing reads
// the names, but they are refused all the same where they are too long for
// the table (4096 bytes, the longest path Linux takes, with its NUL), so
// that a write fails alike everywhere.

// While one is alive, the table of names is the writing code's, and an
// ending signal waits until the last one goes: the steps that must not be
// cut in two (creating a hidden file and noting its name; putting every new
// file in place and removing the old files' hidden names) are whole as far
// as these signals go. Only the writing thread makes them; they nest.
struct SignalsHeld {
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// Notes name; the slot now holding it, or -1 when the name is too long for
// one (no system call would take it either) or the table is full.
int registerName(const std::string& name);

// Forgets the name in slot (none when it is -1), which becomes -1.
void unregisterName(int& slot);
