#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/findings.h"

// What a run keeps of one layer's conductivity array: the number of values in
// the file, for the range checks, and the values at the positions the shares
// need (positions from 0, the value of cell n at n - 1).
struct HkArray {
  std::uint64_t valueCount = 0;
  std::vector<std::uint64_t> positions;  // ascending, each once
  std::vector<double> values;            // values[i] is the one at positions[i]
};

// The arrays of all layers: layer L at position L - 1.
using HkLayers = std::vector<HkArray>;

// Reads the array at path: every value after the heading line, each data
// line trimmed and divided at every two-space separator, each piece judged as
// a double. Keeps the values at the positions given (ascending, each once;
// those at or past the end of the array are left out), which become the
// array's positions: keep is taken over only when the call succeeds. A line
// with a piece that is no number goes to reportLine: a run (no report, or
// one that does not read on) fails with the first; a check gets every one,
// its values left out of the count and of those kept. The failures of the
// file itself (missing, undecodable, empty) are thrown.
HkArray readHK(const std::string& path, std::vector<std::uint64_t>&& keep, LineReport* report = nullptr);

// Every value of the array at path, in reading order: for a run that reads the
// arrays before it knows which values its shares need.
std::vector<double> readWholeHK(const std::string& path, LineReport* report = nullptr);

// The layer's array as readHK gives it, from every value of it.
HkArray keepPositions(const std::vector<double>& whole, std::span<const std::uint64_t> keep);
