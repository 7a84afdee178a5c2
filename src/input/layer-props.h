#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/findings.h"
#include "platform/memory.h"

// One data line of a layer allocation table, its numbers as written: whether
// the cell and the layer lie within the conductivity arrays is judged later.
struct AllocationRow {
  std::int64_t cell;
  std::int64_t layer;
  double factor;
};

// Rows of a table, each a cell, a layer and one number, held in 16 bytes
// each where the cell and the layer both fit in 32 bits, as they do for
// every row that lies in arrays of fewer than 4,294,967,295 values: a third
// less memory than the rows as written. A row whose numbers do not fit (a
// negative cell, which fails later, say) keeps them aside and reads the same.
// What the number is, its holder says (PackedRows).
struct RowStore {
  static constexpr std::uint32_t kAside = UINT32_MAX;  // a cell that says: the numbers are aside
  struct Packed {
    std::uint32_t cell;  // kAside: the cell and the layer are aside[layer]
    std::uint32_t layer;
    double number;
  };
  struct Aside {
    std::int64_t cell, layer;
  };
  std::vector<Packed, UnfilledAllocator<Packed>> packed;
  std::vector<Aside> aside;

  std::size_t size() const { return packed.size(); }
  bool empty() const { return packed.empty(); }
  std::int64_t cellOf(std::size_t k) const {
    const Packed& p = packed[k];
    return p.cell != kAside ? std::int64_t{p.cell} : aside[p.layer].cell;
  }
  std::int64_t layerOf(std::size_t k) const {
    const Packed& p = packed[k];
    return p.cell != kAside ? std::int64_t{p.layer} : aside[p.layer].layer;
  }
  // Whether a row of these numbers is held without anything aside.
  static bool packs(std::int64_t cell, std::int64_t layer) {
    return cell >= 0 && cell < kAside && layer >= 0 && layer <= static_cast<std::int64_t>(UINT32_MAX);
  }
  // Row k becomes the row given; rows set at the same time must all pack.
  void set(std::size_t k, std::int64_t cell, std::int64_t layer, double number) {
    if (packs(cell, layer)) {
      packed[k] = {static_cast<std::uint32_t>(cell), static_cast<std::uint32_t>(layer), number};
      return;
    }
    aside.push_back({cell, layer});
    packed[k] = {kAside, static_cast<std::uint32_t>(aside.size() - 1), number};
  }
  void resize(std::size_t rows) { packed.resize(rows, Packed{0, 0, 0.0}); }
  // The rows beyond those held are left unwritten, each to be set before
  // it is read: a table read in pieces sets its rows side by side, each
  // piece in pages of its own, where rows filled with zeros first would be
  // written twice, once on one thread for all of them.
  void resizeUnfilled(std::size_t rows) {
    packed.resize(rows);
    adviseHugePagesFor(packed);
  }
};

// The rows of a store as Row, a struct of a cell, a layer and the number, in
// that order: rows[k] is row k.
template <class Row>
struct PackedRows {
  RowStore store;

  std::size_t size() const { return store.size(); }
  bool empty() const { return store.empty(); }
  Row operator[](std::size_t k) const {
    const RowStore::Packed& p = store.packed[k];
    if (p.cell != RowStore::kAside) return {p.cell, p.layer, p.number};
    const RowStore::Aside& a = store.aside[p.layer];
    return {a.cell, a.layer, p.number};
  }
  static bool packs(const Row& row) {
    const auto& [cell, layer, number] = row;
    return RowStore::packs(cell, layer);
  }
  void set(std::size_t k, const Row& row) {
    const auto& [cell, layer, number] = row;
    store.set(k, cell, layer, number);
  }
  void push_back(const Row& row) {
    store.packed.emplace_back();
    set(store.size() - 1, row);
  }
  void resize(std::size_t rows) { store.resize(rows); }
};

// The rows of an allocation table: their numbers are the allocation factors.
using AllocationRows = PackedRows<AllocationRow>;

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
