#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/file-write.h"

// The names in dir.
inline std::set<std::string> entriesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The ways a write can take: Linux's own, and those of file systems without
// unnamed files or without swapping two names (NFS has neither).
struct Way {
  const char* name;
  WriteMethods methods;
};
inline const std::vector<Way> kWays = {
    {"unnamed files, swap", {true, true}},
    {"named files, swap", {false, true}},
    {"unnamed files, hard link", {true, false}},
    {"named files, hard link", {false, false}},
};
