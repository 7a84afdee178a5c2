#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The conductivity arrays of all layers: layer L at position L - 1, and in
// each the value of cell n at position n - 1.
using HkLayers = std::vector<std::vector<double>>;

// "mf6-<model>-hk<layer>.ref", the layer in plain decimal digits.
std::string hkFileName(const std::string& model, std::int64_t layer);

// Every value of the layer's array file after its heading line, in reading
// order. Each data line is trimmed and divided at every two-space separator;
// each piece is converted as a double.
std::vector<double> readHK(const std::string& model, std::int64_t layer);

// The arrays of layers 1 to layers (none when layers < 1), read at the same
// time on several threads. The values are readHK's, and so is the failure: that
// of the lowest layer that fails.
HkLayers readHKLayers(const std::string& model, std::int64_t layers);
