// The shape comparison of the array reader: every way of comparing that the
// processor runs against the byte-at-a-time reference. The input's first
// half is a line, its second the classes it is compared with; the classes
// of the line itself are compared too, which must always be the same.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz-support.h"
#include "input/line-shape-paths.h"
#include "input/line-shape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Copies of their exact sizes, so that a read past either end is seen.
  const std::string line(input.substr(0, size / 2));
  const std::string given(input.substr(size / 2, line.size()));
  const std::string own = classesOf(line);
  for (const std::string* classes : {&given, &own}) {
    const bool expected = sameClassesBy(ClassesPath::bytes, line, *classes);
    check(sameClasses(line, *classes) == expected, "sameClasses differs from the reference");
    for (ClassesPath path : {ClassesPath::words, ClassesPath::sse2, ClassesPath::avx2}) {
      if (!classesPathRuns(path)) continue;
      check(sameClassesBy(path, line, *classes) == expected,
            "path " + std::to_string(static_cast<int>(path)) + " differs from the reference");
    }
  }
  check(sameClassesBy(ClassesPath::bytes, line, own), "a line differs from its own classes");
  return 0;
}
