#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the control groups of a process (Linux cgroups, v1 and v2) allow it:
// a batch scheduler or a container limits a process this way, not by its
// affinity or its rlimits. The smallest limit of its own cgroup and of every
// parent up to where the hierarchy is mounted, since a parent's limit holds
// for its children too.
struct CgroupLimits {
  std::size_t cores = 0;              // the CPU quota in cores, rounded up; 0 where none
  std::uint64_t memory = UINT64_MAX;  // bytes; UINT64_MAX where unlimited
};

// The limits of this process as the files under root describe them
// (root + "proc/self/cgroup", root + "proc/self/mountinfo", and the cgroup
// files under the mount points they name): "/" for the system's own. Files
// that are missing, unreadable or not understood limit nothing; nothing here
// ever fails.
CgroupLimits readCgroupLimits(const std::string& root = "/");
