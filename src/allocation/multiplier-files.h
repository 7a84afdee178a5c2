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

// The irrigation and the semi well table.
struct WellTables {
  CellProps irrigation, semi;
};

// Reads the "irr" and the "semi" well table, side by side; the failure is the
// irrigation table's if both fail.
WellTables readWellTables(const std::string& model);

// The share keys the wells look up, by the map their use chooses: sorted by
// cell and layer, each once. A name without a key, or with one that no map
// can hold, wants nothing (it fails when its line is built).
struct WantedShares {
  std::vector<ShareKey> irrigation, domestic;
};
WantedShares sharesWanted(const WellTables& wells);

// The text of both parameter value files.
struct MultiplierFiles {
  std::string irrigation, semi;
};

// Each file: "single point\n", then "<name> <multiplier> 1.0 0.0\n" per well
// in row order. A well whose use is exactly "irrigation" takes its share from
// the irrigation map, any other from the domestic one. Built in runs of wells
// on several threads; the failure is the one building them one by one would
// give: the first failing well of the irrigation table, else of the semi one.
MultiplierFiles buildMultiplierFiles(const WellTables& wells, const std::string& model, const TPropMap& irrigation,
                                     const TPropMap& domestic);

// Writes the irrigation and the semi file; neither replaces its old file
// before both are written in full.
void writeMultiplierFiles(const MultiplierFiles& files);
