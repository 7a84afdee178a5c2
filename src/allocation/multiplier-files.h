#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "allocation/share-key.h"
#include "allocation/share-map.h"
#include "input/cell-props.h"
#include "platform/findings.h"

inline constexpr const char* kIrrigationFile = "utils-zoreziri-pumping_multipliers-irr.dat";
inline constexpr const char* kSemiFile = "utils-zoreziri-pumping_multipliers-semi.dat";

// Pumping times share, rounded to eight decimal places (halves away from
// zero), as written in the file: "0.12345679", "250.0", "-0.0", "NaN".
std::string multiplierText(double pumping, double share);

// The text of both parameter value files.
struct MultiplierFiles {
  std::string irrigation, semi;
};

// The share maps the wells look up: the irrigation one and the domestic
// one, and the paths of the well tables and of the maps' tables, which the
// failures name.
struct ShareMapsOfWells {
  const TPropMap* irrigation = nullptr;
  const TPropMap* domestic = nullptr;
  std::string irrigationWells, semiWells;              // the well tables
  std::string irrigationAllocation, domesticAllocation;  // the maps' tables
  // Of the keys each map lacks (the irrigation one's, the domestic one's),
  // those that the other map's table lists, sorted: the failure of a well
  // that looks one up says so.
  std::vector<ShareKey> listedByTheOther[2];
};

// A check's building: every failing well told to findings (the inputs of the
// irr and the semi table), the lookups into a map left out (null) not judged,
// no line made.
struct BuildCheck {
  Findings* findings = nullptr;
  std::size_t wellInputs[2] = {0, 0};
  std::vector<std::size_t> failedRows[2];  // of each table, ascending: not looked up
  bool sharesKnown[2] = {true, true};      // of the irrigation and the domestic map: not its keys alone
};

// Each file: "single point\n", then "<name> <multiplier> 1.0 0.0\n" per well
// in row order. A well whose use is exactly "irrigation" takes its share from
// the irrigation map, any other from the domestic one. Built in runs of wells
// on several threads; a run's failure is the one building them one by one
// would give: the first failing well of the irrigation table, else of the
// semi one: a name that holds white space between its characters or a
// control character (no reader of the file could take it), a name without a
// "c", or a share key not in the map its use chooses (with what its use and
// the other map's table say of it). With mistakes (where likely mistakes
// are told), each multiplier that is not finite (NaN, Infinity: no number
// PEST++ reads) is told there.
MultiplierFiles buildMultiplierFiles(const WellTables& wells, const WellKeys& keys, const ShareMapsOfWells& maps,
                                     BuildCheck* check = nullptr, const LikelyMistakes* mistakes = nullptr);

// Writes the irrigation and the semi file; neither replaces its old file
// before both are written in full.
void writeMultiplierFiles(const MultiplierFiles& files);
