#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "allocation/share-map.h"
#include "input/cell-props.h"

inline constexpr const char* kIrrigationFile = "utils-zoreziri-pumping_multipliers-irr.dat";
inline constexpr const char* kSemiFile = "utils-zoreziri-pumping_multipliers-semi.dat";

// The share key of a well name: from the first lower-case "c" up to, not
// including, the name's last character (a character, not a byte). False when
// the name has no "c" at all.
bool cutShareKey(std::string_view name, std::string_view& key);

// Pumping times share, rounded to eight decimal places (halves away from
// zero), as written in the file: "0.12345679", "250.0", "-0.0", "NaN".
std::string multiplierText(double pumping, double share);

// The whole parameter value file for one well table: "single point\n", then
// "<name> <multiplier> 1.0 0.0\n" per well in row order. A well whose use is
// exactly "irrigation" takes its share from the irrigation map, any other
// from the domestic one. wellPath and model serve the failure messages.
std::string buildMultiplierFile(const CellProps& wells, const std::string& wellPath, const std::string& model,
                                const TPropMap& irrigation, const TPropMap& domestic);

// buildMultiplierFile for several tables at once, in runs of wells on several
// threads. The failure is the one building them one by one, in this order,
// would give: the first failing well of the first table that has one.
std::vector<std::string> buildMultiplierFiles(const std::vector<const CellProps*>& tables,
                                              const std::vector<std::string>& wellPaths, const std::string& model,
                                              const TPropMap& irrigation, const TPropMap& domestic);

// The output stage: reads the "irr" and then the "semi" well table, builds both
// files, and only then writes the irrigation file and after it the semi file.
void writeMultiplierFiles(const std::string& model, const TPropMap& irrigation, const TPropMap& domestic);
