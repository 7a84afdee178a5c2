/*
 * Gives a test its own working directory and moves whole files between disk and memory as exact
 * bytes. The process enters the directory on construction and leaves it on destruction, so
 * relative names passed to the helpers land inside it. The working directory is shared by the
 * whole process, so nested instances must end in reverse order.
 */
#include "test-dir.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TestDir::TestDir() : previous(fs::current_path()) {
  static std::atomic<int> counter{0};
  for (;;) {
    // The process id keeps parallel test processes apart, the counter the instances within one. A
    // name left by an earlier run makes create_directory return false, and the next number is
    // tried.
    path = fs::temp_directory_path() /
           ("pm-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    if (fs::create_directory(path)) break;
  }
  fs::current_path(path);
}

TestDir::~TestDir() {
  std::error_code ignored;
  fs::current_path(previous, ignored);
  // A test may have taken away the owner's rights to the directory, which would keep remove_all
  // from emptying it.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

void writeFile(const std::string& name, std::string_view content) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("test fixture: cannot write " + name);
}

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("test fixture: cannot read " + name);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // A link that leads nowhere (to itself, say) is named as it is written,
    // and is neither a directory nor a file.
    std::error_code unreachable;
    fs::path relative = fs::relative(entry.path(), dir, unreachable);
    if (unreachable) relative = entry.path().lexically_relative(dir);
    const std::string name = relative.string();
    if (entry.is_directory(unreachable)) {
      entries[name] = "<directory>";
    } else if (entry.is_regular_file(unreachable)) {
      entries[name] = readFile(entry.path().string());
    } else {
      entries[name] = "<not a regular file>";  // reading a pipe would wait for its writer
    }
  }
  return entries;
}
