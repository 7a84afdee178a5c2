#include "platform/cgroup-limits.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// /proc files report no size: read to the end, but no further than any
// sensible mountinfo (thousands of mounts) could reach.
std::optional<std::string> readSmallFile(const std::string& path) {
  constexpr std::size_t kMostBytes = std::size_t{4} << 20;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  bool whole = true;
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
    if (text.size() > kMostBytes) {
      whole = false;
      break;
    }
  }
  if (std::ferror(file)) whole = false;
  std::fclose(file);
  if (!whole) return std::nullopt;
  return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::int64_t> integerOf(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool contains(const std::vector<std::string_view>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A path of mountinfo, where a space, a tab, a line end and a backslash are
// written as \040, \011, \012 and \134.
std::string unescaped(std::string_view field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

// Where a hierarchy shows the process's cgroup: the line of /proc/self/cgroup
// ("hierarchy:controllers:path"), v2's the one of hierarchy 0 with no
// controllers, v1's the one whose controllers include controller.
std::optional<std::string> cgroupPath(std::string_view cgroups, std::string_view controller) {
  for (const std::string_view line : split(cgroups, '\n')) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view hierarchy = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const bool wanted = controller.empty() ? hierarchy == "0" && controllers.empty()
                                           : contains(split(controllers, ','), controller);
    if (wanted) return std::string(trimmed(line.substr(second + 1)));
  }
  return std::nullopt;
}

struct Mount {
  std::string root;   // the cgroup, within its hierarchy, shown at the mount point
  std::string point;  // where it is mounted
};

// The mounts of a hierarchy from /proc/self/mountinfo: "id parent major:minor
// root point options [optional fields] - fstype source super-options"; v2's
// of fstype cgroup2, v1's of fstype cgroup with controller among its super
// options.
std::vector<Mount> cgroupMounts(std::string_view mountinfo, std::string_view controller) {
  std::vector<Mount> mounts;
  for (const std::string_view line : split(mountinfo, '\n')) {
    std::vector<std::string_view> fields = split(trimmed(line), ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash - fields.begin() < 6 || fields.end() - dash < 2) continue;
    const std::string_view type = dash[1];
    const bool wanted = controller.empty() ? type == "cgroup2"
                                           : type == "cgroup" && fields.end() - dash >= 4 &&
                                                 contains(split(dash[3], ','), controller);
    if (wanted) mounts.push_back({unescaped(fields[3]), unescaped(fields[4])});
  }
  return mounts;
}

// The directories of the process's cgroup and of its parents, its own first,
// up to the mount point. The mount's root is the cgroup its point shows, so
// the process's own lies at the point plus what its path adds to that root.
// In a container the two may not nest (the process's path "/" seen from its
// own cgroup namespace, the root the container's cgroup seen from outside):
// then the mount point, the container's own, is all that can be read.
std::vector<std::string> cgroupDirectories(const std::string& root, std::string_view cgroups,
                                           std::string_view mountinfo, std::string_view controller) {
  const std::optional<std::string> path = cgroupPath(cgroups, controller);
  const std::vector<Mount> mounts = cgroupMounts(mountinfo, controller);
  if (!path || path->empty() || path->front() != '/' || mounts.empty()) return {};
  const auto below = [&](const Mount& mount) -> std::optional<std::string> {
    if (mount.root == "/") return *path == "/" ? std::string() : *path;
    if (*path == mount.root) return std::string();
    if (path->size() > mount.root.size() && path->compare(0, mount.root.size(), mount.root) == 0 &&
        (*path)[mount.root.size()] == '/') {
      return path->substr(mount.root.size());
    }
    return std::nullopt;
  };
  std::string base = mounts.front().point;
  std::string rest;
  for (const Mount& mount : mounts) {
    if (const std::optional<std::string> tail = below(mount)) {
      base = mount.point;
      rest = *tail;
      break;
    }
  }
  const std::string top = root + (base.empty() || base.front() != '/' ? base : base.substr(1));
  std::vector<std::string> directories;
  while (!rest.empty() && rest != "/") {
    directories.push_back(top + rest);
    rest.erase(rest.rfind('/'));
  }
  directories.push_back(top);
  return directories;
}

std::optional<std::string> fileIn(const std::string& directory, const char* name) {
  return readSmallFile(directory + "/" + name);
}

// A CPU quota as cores, rounded up (a quota of 1.5 cores keeps two busy part
// of the time); none where quota or period is not a positive number.
std::size_t coresOf(std::optional<std::int64_t> quota, std::optional<std::int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return 0;
  return static_cast<std::size_t>(std::max<std::int64_t>(1, *quota / *period + (*quota % *period != 0)));
}

// v2's cpu.max: "max 100000" for none, "200000 100000" for two cores.
std::size_t coresOfCpuMax(std::string_view text) {
  const std::vector<std::string_view> words = split(trimmed(text), ' ');
  if (words.size() != 2 || words[0] == "max") return 0;
  return coresOf(integerOf(words[0]), integerOf(words[1]));
}

// A memory limit in bytes: v2's "max", v1's -1 or its largest page count
// (9223372036854771712 with 4 KiB pages) for none; anything from 2^62 on
// is beyond any machine's memory and taken as none too.
std::uint64_t bytesOfMemoryLimit(std::string_view text) {
  const std::optional<std::int64_t> bytes = integerOf(trimmed(text));
  if (!bytes || *bytes <= 0 || *bytes >= std::int64_t{1} << 62) return UINT64_MAX;
  return static_cast<std::uint64_t>(*bytes);
}

void takeSmaller(std::size_t& cores, std::size_t found) {
  if (found != 0 && (cores == 0 || found < cores)) cores = found;
}

CgroupLimits readLimits(const std::string& root) {
  CgroupLimits limits;
  const std::optional<std::string> cgroups = readSmallFile(root + "proc/self/cgroup");
  const std::optional<std::string> mountinfo = readSmallFile(root + "proc/self/mountinfo");
  if (!cgroups || !mountinfo) return limits;
  const auto number = [](const std::optional<std::string>& text) {
    return text ? integerOf(trimmed(*text)) : std::nullopt;
  };
  // Both versions may hold a controller at once (a hybrid system): each
  // limits, so the smaller counts.
  for (const std::string& directory : cgroupDirectories(root, *cgroups, *mountinfo, "")) {
    if (const auto text = fileIn(directory, "cpu.max")) takeSmaller(limits.cores, coresOfCpuMax(*text));
    if (const auto text = fileIn(directory, "memory.max")) {
      limits.memory = std::min(limits.memory, bytesOfMemoryLimit(*text));
    }
  }
  for (const std::string& directory : cgroupDirectories(root, *cgroups, *mountinfo, "cpu")) {
    takeSmaller(limits.cores,
                coresOf(number(fileIn(directory, "cpu.cfs_quota_us")), number(fileIn(directory, "cpu.cfs_period_us"))));
  }
  for (const std::string& directory : cgroupDirectories(root, *cgroups, *mountinfo, "memory")) {
    if (const auto text = fileIn(directory, "memory.limit_in_bytes")) {
      limits.memory = std::min(limits.memory, bytesOfMemoryLimit(*text));
    }
  }
  return limits;
}

}  // namespace

CgroupLimits readCgroupLimits(const std::string& root) {
  try {
    return readLimits(root.empty() || root.back() == '/' ? root : root + "/");
  } catch (const std::exception&) {
    return {};  // no room even for these few lines: no limits read
  }
}
