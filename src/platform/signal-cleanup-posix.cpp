#include "platform/signal-cleanup.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <thread>

#include "platform/file-write.h"

namespace {

// The names to remove when a signal ends the run.
//
// A signal handler may run at any moment, on any thread, so the table is a
// fixed array that it reads without allocating. The writing code and a
// handler never use it at the same time: whoever sets `busy` from 0 to 1 has
// it. A handler that finds it taken leaves a note in `pending` and returns;
// the writing code, on letting go, sees the note and ends the run itself.

constexpr std::size_t kSlots = 2 * kMaxFilesPerWrite;  // a new file's name and the old file's hidden link
constexpr std::size_t kMaxPath = 4096;                 // the longest path Linux takes, with its NUL

struct NameSlot {
  bool used;
  char path[kMaxPath];
};

struct Registry {
  std::atomic<int> busy{0};
  std::atomic<int> pending{0};  // the signal that came while the writing code had the table
  NameSlot slots[kSlots];
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

Registry gRegistry;
int gHeldDepth = 0;  // nesting of SignalsHeld; only the writing thread touches it

// Only calls a signal handler may make.
void removeRegisteredNames() noexcept {
  for (NameSlot& slot : gRegistry.slots) {
    if (!slot.used) continue;
    ::unlink(slot.path);
    slot.used = false;
  }
}

// With the table held: removes its names and ends the process by sig, as the
// signal's default action would have.
[[noreturn]] void endBySignal(int sig) noexcept {
  removeRegisteredNames();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
  // Inside a handler the signal is blocked until it returns: let it through.
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

void onEndingSignal(int sig) {
  // The note first: the writing code looks at it after letting go of the table.
  gRegistry.pending.store(sig);
  if (gRegistry.busy.exchange(1) != 0) return;
  endBySignal(sig);
}

// A handler on another thread has the table and is ending the process.
[[noreturn]] void waitForTheEnd() {
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

SignalsHeld::SignalsHeld() {
  if (gHeldDepth++ > 0) return;
  if (gRegistry.busy.exchange(1) != 0) waitForTheEnd();
}

SignalsHeld::~SignalsHeld() {
  if (--gHeldDepth > 0) return;
  gRegistry.busy.store(0);
  if (const int sig = gRegistry.pending.load()) {
    if (gRegistry.busy.exchange(1) != 0) waitForTheEnd();
    endBySignal(sig);
  }
}

int registerName(const std::string& name) {
  SignalsHeld held;
  if (name.size() >= kMaxPath) return -1;
  for (std::size_t i = 0; i < kSlots; ++i) {
    NameSlot& slot = gRegistry.slots[i];
    if (slot.used) continue;
    std::memcpy(slot.path, name.c_str(), name.size() + 1);
    slot.used = true;
    return static_cast<int>(i);
  }
  return -1;
}

void unregisterName(int& slot) {
  SignalsHeld held;
  if (slot >= 0) gRegistry.slots[slot].used = false;
  slot = -1;
}


void removeTemporariesOnSignals() {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, other);
    // A handler that only leaves its note returns into the interrupted call.
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, nullptr);
  }
}
