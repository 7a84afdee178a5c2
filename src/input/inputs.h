#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Everything a run knows of its inputs before it opens one, made once from
// the command line: their names, their order, and the rules that tie a table
// row to its line and a well's use to its share map.

// "mf6-<model>-hk<layer>.ref", the layer in plain decimal digits.
std::string hkFileName(const std::string& model, std::int64_t layer);

// "input-quenrith-<set>-<model>.csv"; the model name goes in unchanged.
std::string tableFileName(std::string_view set, std::string_view model);

// The four tables, in the order a run reads them after the arrays.
enum class Table : std::size_t { irrigationAllocation, domesticAllocation, irrigationWells, semiWells };
inline constexpr std::size_t kTables = 4;

// The set name of each table, as its file name spells it.
const char* setName(Table table);

struct Inputs {
  std::string model;
  std::int64_t layers = 0;          // NLAYERS as given; none are read when below 1
  std::string tables[kTables];      // the path of each table

  const std::string& path(Table table) const { return tables[static_cast<std::size_t>(table)]; }
  std::string arrayPath(std::int64_t layer) const { return hkFileName(model, layer); }
};

Inputs inputsOf(const std::string& model, std::int64_t layers);

// The place of each input in the order a run reads them, which decides the
// failure it reports: the arrays of layers 1 to NLAYERS, then the tables.
inline std::size_t arrayOrder(std::int64_t layer) { return static_cast<std::size_t>(layer - 1); }
inline std::size_t tableOrder(Table table) {
  return static_cast<std::size_t>(-1) / 2 + static_cast<std::size_t>(table);
}

// Row k of a table comes from line k + 2: line 1 is the heading.
inline constexpr std::size_t lineOfRow(std::size_t row) { return row + 2; }

// A well takes its share from the irrigation map when its use is exactly
// "irrigation", from the domestic one otherwise.
inline bool usesIrrigationMap(std::string_view use) { return use == "irrigation"; }

// Whether use is "irrigation" but for the case of its letters or white space
// around it (a table typed by hand, or written with ", " between fields): a
// well that most likely meant the irrigation map and takes the domestic one.
bool nearlyIrrigation(std::string_view use);

// The allocation table whose share map a well of that use looks up.
inline Table allocationFor(std::string_view use) {
  return usesIrrigationMap(use) ? Table::irrigationAllocation : Table::domesticAllocation;
}

// How far past the first missing array a run may already have looked when it
// fails there: the arrays are read a batch at a time, a thread each, and a
// batch is never larger than this.
inline constexpr std::int64_t kArraysReadAtOnce = 1024;

// After this many arrays that could not be read at all a check looks at no
// further layer: a mistyped NLAYERS would otherwise probe files for ever.
inline constexpr std::size_t kUnreadableArraysLookedAt = 10;
