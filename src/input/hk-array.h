#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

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

// "mf6-<model>-hk<layer>.ref", the layer in plain decimal digits.
std::string hkFileName(const std::string& model, std::int64_t layer);

// Reads the layer's array file: every value after the heading line, each data
// line trimmed and divided at every two-space separator, each piece judged as
// a double, the first that is none failing the call. Keeps the values at the
// positions given (ascending, each once; those at or past the end of the
// array are left out), which become the array's positions: keep is taken
// over only when the call succeeds.
HkArray readHK(const std::string& model, std::int64_t layer, std::vector<std::uint64_t>&& keep);

// Every value of the layer's array, in reading order: for a run that reads the
// arrays before it knows which values its shares need.
std::vector<double> readWholeHK(const std::string& model, std::int64_t layer);

// The layer's array as readHK gives it, from every value of it.
HkArray keepPositions(const std::vector<double>& whole, std::span<const std::uint64_t> keep);

// readHK for layers 1 to layers (none when layers < 1), keep[L - 1] naming the
// positions to keep of layer L (none for layers past its end). The layers are
// read at the same time on several threads; the failure is that of the
// lowest layer that fails.
HkLayers readHKLayers(const std::string& model, std::int64_t layers, std::vector<std::vector<std::uint64_t>> keep);

// readWholeHK for layers 1 to layers, one after another.
std::vector<std::vector<double>> readWholeHKLayers(const std::string& model, std::int64_t layers);

// A check's reading of the layer's array: every value judged, those at the
// positions keep names kept (as readHK keeps them), a data line that fails
// going to onLineFailure with the message readHK fails with for it, reading
// going on with the next line. Each piece of a failing line counts as a
// value, a NaN, so that the cells after it keep their positions. The
// failures of the file itself (missing, undecodable, empty) are thrown as
// readHK throws them.
struct HkArrayCheck {
  HkArray array;
  std::string heading;                // the heading line
  bool headingReadsAsValues = false;  // it would read as a data line
};
HkArrayCheck checkHK(const std::string& model, std::int64_t layer, std::vector<std::uint64_t> keep,
                     const std::function<void(const std::string& message)>& onLineFailure);
