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
    path = fs::temp_directory_path() /
           ("pm-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    if (fs::create_directory(path)) break;
  }
  fs::current_path(path);
}

TestDir::~TestDir() {
  std::error_code ignored;
  fs::current_path(previous, ignored);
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
