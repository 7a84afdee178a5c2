#pragma once

#include <cstddef>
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

// What building the lines fails with for the well name at line number of
// wellPath: a name without a "c", and one whose share key is not in the map
// its use chooses (the irrigation one or the domestic one).
std::string noShareKeyFailure(const std::string& wellPath, std::size_t number, const std::string& name);
std::string missingShareFailure(const std::string& wellPath, std::size_t number, const std::string& name,
                                bool isIrrigation, const std::string& model);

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

// The share keys of the wells of both tables, by the map their use chooses,
// each lookup's slot counting the wells of the irrigation table and then of
// the semi table; sorted by key. A name without a key, or with one that no
// map can hold, looks up nothing (it fails when its line is built).
struct WellKeys {
  std::vector<ShareLookup> irrigation, domestic;
};
WellKeys wellKeys(const WellTables& wells);

// The keys of lookups, each once, in their order: what a share map needs to
// keep for them.
std::vector<ShareKey> keysOf(const std::vector<ShareLookup>& lookups);

// The text of both parameter value files.
struct MultiplierFiles {
  std::string irrigation, semi;
};

// Each file: "single point\n", then "<name> <multiplier> 1.0 0.0\n" per well
// in row order. A well whose use is exactly "irrigation" takes its share from
// the irrigation map, any other from the domestic one. Built in runs of wells
// on several threads; the failure is the one building them one by one would
// give: the first failing well of the irrigation table, else of the semi one.
MultiplierFiles buildMultiplierFiles(const WellTables& wells, const WellKeys& keys, const std::string& model,
                                     const TPropMap& irrigation, const TPropMap& domestic);

// Writes the irrigation and the semi file; neither replaces its old file
// before both are written in full.
void writeMultiplierFiles(const MultiplierFiles& files);
