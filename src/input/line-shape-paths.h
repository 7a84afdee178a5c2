#pragma once

#include <string_view>

// The ways sameClasses compares, each the same answer: the tests hold every
// one the processor can run against the byte-at-a-time reference.
enum class ClassesPath { bytes, words, sse2, avx2 };
bool classesPathRuns(ClassesPath path);
bool sameClassesBy(ClassesPath path, std::string_view line, std::string_view classes);
