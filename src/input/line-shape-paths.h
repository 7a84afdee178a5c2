#pragma once

#include <string>
#include <string_view>

// The byte classes that line-shape.cpp compares lines by, for its own use
// and for its tests.

// The classes of a line's bytes, by which the array reader tells that a line
// has the shape of one it read before: every digit as '0', every '-' as '+'
// (the reading treats the two signs alike but for the value's own sign),
// every other byte as itself.
std::string classesOf(std::string_view line);

// Whether line's classes are classes (of the same size): 32 bytes at a time
// with AVX2 where the processor has it (looked up once), 16 with SSE2 on
// every other x86-64, eight at a time elsewhere.
bool sameClasses(std::string_view line, std::string_view classes);

// The ways sameClasses compares, each the same answer: the tests hold every
// one the processor can run against the byte-at-a-time reference.
enum class ClassesPath { bytes, words, sse2, avx2 };
bool classesPathRuns(ClassesPath path);
bool sameClassesBy(ClassesPath path, std::string_view line, std::string_view classes);
