#include "platform/leftover-sweep.h"

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/replace-system.h"

namespace fs = std::filesystem;

namespace {

// The PID of name when it is ".BASE.tmp-PID-N" (digits only), else 0.
long leftoverPid(std::string_view name, std::string_view base) {
  const std::string_view prefix = ".tmp-";
  if (name.size() < 1 + base.size() + prefix.size() || name[0] != '.' || name.substr(1, base.size()) != base ||
      name.substr(1 + base.size(), prefix.size()) != prefix) {
    return 0;
  }
  std::size_t at = 1 + base.size() + prefix.size();
  // A run of at most nine digits, so that it fits a long anywhere.
  const auto number = [&](long& value) {
    const std::size_t start = at;
    value = 0;
    while (at < name.size() && at - start < 9 && name[at] >= '0' && name[at] <= '9') {
      value = 10 * value + (name[at++] - '0');
    }
    return at > start;
  };
  long pid = 0;
  long n = 0;
  if (!number(pid) || at >= name.size() || name[at++] != '-' || !number(n) || at != name.size()) return 0;
  return pid;
}

}  // namespace

void removeLeftovers(std::span<const std::string* const> destinations) noexcept {
  constexpr auto kAge = std::chrono::minutes(10);
  try {
    std::vector<std::string> listed;
    for (const std::string* destination : destinations) {
      const std::string dir = directoryOf(*destination);
      bool seen = false;
      for (const std::string& d : listed) seen = seen || d == dir;
      if (seen) continue;
      listed.push_back(dir);
      std::vector<std::string> bases;
      for (const std::string* other : destinations) {
        if (directoryOf(*other) == dir) bases.push_back(fs::path(*other).filename().string());
      }
      std::error_code error;
      const auto now = fs::file_time_type::clock::now();
      for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        long pid = 0;
        const std::string* base = nullptr;
        for (const std::string& candidate : bases) {
          if (pid != 0) break;
          pid = leftoverPid(name, candidate);
          base = &candidate;
        }
        if (pid <= 0) continue;
        std::error_code ignored;
        if (!fs::is_regular_file(fs::symlink_status(it->path(), ignored))) continue;
        // With its destination missing it may be the old file itself, moved
        // aside by a run killed before its new file took the place.
        if (!fs::exists(fs::symlink_status(fs::path(dir) / *base, ignored))) continue;
        const auto modified = fs::last_write_time(it->path(), ignored);
        if (ignored || now - modified <= kAge) continue;
        if (!processIsGone(pid)) continue;
        fs::remove(it->path(), ignored);
      }
    }
  } catch (...) {
    // Out of memory while listing: the leftovers wait for a later run.
  }
}
