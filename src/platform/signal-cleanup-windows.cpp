#include "platform/signal-cleanup.h"

#include <cstddef>

#include "platform/file-write.h"

// On Windows no handler is installed and nothing reads the names: only the
// table's places are kept, so that a name too long for it, or a full table,
// fails as it does elsewhere.

namespace {

constexpr std::size_t kSlots = 2 * kMaxFilesPerWrite;  // a new file's name and the old file's hidden link
constexpr std::size_t kMaxPath = 4096;                 // the longest path Linux takes, with its NUL

bool gUsed[kSlots] = {};

}  // namespace

SignalsHeld::SignalsHeld() = default;
SignalsHeld::~SignalsHeld() = default;

int registerName(const std::string& name) {
  if (name.size() >= kMaxPath) return -1;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (gUsed[i]) continue;
    gUsed[i] = true;
    return static_cast<int>(i);
  }
  return -1;
}

void unregisterName(int& slot) {
  if (slot >= 0) gUsed[slot] = false;
  slot = -1;
}

void removeTemporariesOnSignals() {}
