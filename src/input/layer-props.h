#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/findings.h"

// One data line of a layer allocation table, its numbers as written: whether
// the cell and the layer lie within the conductivity arrays is judged later.
struct AllocationRow {
  std::int64_t cell;
  std::int64_t layer;
  double factor;
};

// The rows of a table, rows[k] being row k. Each is held in 16 bytes where
// its cell and layer both fit in 32 bits, as they do for every row that lies
// in arrays of fewer than 4,294,967,295 values: a third less memory than the
// rows as written. A row whose numbers do not fit (a negative cell, which
// fails later, say) keeps them aside and reads the same.
struct AllocationRows {
  static constexpr std::uint32_t kAside = UINT32_MAX;  // a cell that says: the numbers are aside
  struct Packed {
    std::uint32_t cell;   // kAside: the cell and the layer are aside[layer]
    std::uint32_t layer;
    double factor;
  };
  struct Aside {
    std::int64_t cell, layer;
  };
  std::vector<Packed> packed;
  std::vector<Aside> aside;

  std::size_t size() const { return packed.size(); }
  bool empty() const { return packed.empty(); }
  AllocationRow operator[](std::size_t k) const {
    const Packed& p = packed[k];
    if (p.cell != kAside) return {p.cell, p.layer, p.factor};
    const Aside& a = aside[p.layer];
    return {a.cell, a.layer, p.factor};
  }
  // Whether the row is held without anything aside.
  static bool packs(const AllocationRow& row) {
    return row.cell >= 0 && row.cell < kAside && row.layer >= 0 && row.layer <= static_cast<std::int64_t>(UINT32_MAX);
  }
  // Row k becomes row; rows set at the same time must all pack.
  void set(std::size_t k, const AllocationRow& row) {
    if (packs(row)) {
      packed[k] = {static_cast<std::uint32_t>(row.cell), static_cast<std::uint32_t>(row.layer), row.factor};
      return;
    }
    aside.push_back({row.cell, row.layer});
    packed[k] = {kAside, static_cast<std::uint32_t>(aside.size() - 1), row.factor};
  }
  void push_back(const AllocationRow& row) {
    packed.emplace_back();
    set(packed.size() - 1, row);
  }
  void resize(std::size_t rows) { packed.resize(rows, Packed{0, 0, 0.0}); }
};

// A layer allocation table: one row per data line, in file order (row k from
// line k + 2).
struct LayerProps {
  AllocationRows rows;
};

// Reads the layer allocation table at path: cell number, allocation factor,
// layer number; later fields are ignored. A line that fails goes to
// reportLine: for a run (no report, or one that does not read on) the first
// failure in reading order (the earliest line, in it the lowest field) is
// thrown; a check's report gets every one, and the row of a failing line is
// left as zeros. The failures of the file itself are thrown.
LayerProps readLayerProps(const std::string& path, LineReport* report = nullptr);
