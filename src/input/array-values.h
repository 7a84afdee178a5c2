#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/memory.h"

// Where the values of an array go as they are read, each with its position
// from 0: every value, or only those at the positions asked for.
struct KeepEvery {
  std::vector<double>& values;
  bool wants(std::uint64_t) const { return true; }
  // The first position at or after from that is wanted.
  std::uint64_t nextWanted(std::uint64_t from) const { return from; }
  void take(double value) {
    growForOneMore(values);
    values.push_back(value);
  }
  // What a line that is read again, the general way, starts from.
  struct Mark {
    std::size_t values;
  };
  Mark mark() const { return {values.size()}; }
  void rewind(Mark m) { values.resize(m.values); }
};

struct KeepSome {
  std::span<const std::uint64_t> positions;
  std::vector<double>& values;  // values[i] for positions[i]
  std::uint64_t next;           // the position of the next value to keep, or none past the end

  KeepSome(std::span<const std::uint64_t> keep, std::vector<double>& kept)
      : positions(keep), values(kept), next(nextAfter(0)) {}
  std::uint64_t nextAfter(std::size_t kept) const { return kept < positions.size() ? positions[kept] : UINT64_MAX; }
  bool wants(std::uint64_t position) const { return position == next; }
  std::uint64_t nextWanted(std::uint64_t from) const { return next >= from ? next : UINT64_MAX; }
  void take(double value) {
    values.push_back(value);
    next = nextAfter(values.size());
  }
  struct Mark {
    std::size_t values;
  };
  Mark mark() const { return {values.size()}; }
  void rewind(Mark m) {
    values.resize(m.values);
    next = nextAfter(m.values);
  }
};
