#pragma once

#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// A fresh directory that the test works in: the process moves into it for
// the test's lifetime (the tool reads and writes relative to the working
// directory) and it is removed afterwards.
struct TestDir {
  std::filesystem::path path;
  std::filesystem::path previous;

  TestDir();
  ~TestDir();
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;
};

// The message of the Error that call throws, or "no failure".
template <class Call>
std::string failureOf(Call call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

void writeFile(const std::string& name, std::string_view content);
std::string readFile(const std::string& name);

// Every entry under dir by relative path: a file's bytes, "<directory>", or
// "<not a regular file>" for a pipe or a device, which is never read. Two
// snapshots compare a directory before and after a run.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir = ".");
