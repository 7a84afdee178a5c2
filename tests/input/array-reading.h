#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/hk-array.h"
#include "input/inputs.h"
#include "test-dir.h"

// The checks of an array's reading that its tests share: the array of layer 1
// of the model "valley", written by the test in its directory.

using Values = std::vector<double>;

// The failure of the layer's array, which must be the same whether its values
// are all kept, only judged, or some of each: a value that is not kept is
// judged without being converted.
inline std::string readFailure(std::int64_t layer) {
  const std::vector<std::uint64_t> some = {1, 2, 5};
  const std::string whole = failureOf([=] { readWholeHK(hkFileName("valley", layer)); });
  EXPECT_EQ(failureOf([=] { readHK(hkFileName("valley", layer), {}); }), whole);
  EXPECT_EQ(failureOf([&] { readHK(hkFileName("valley", layer), std::vector<std::uint64_t>(some)); }), whole);
  return whole;
}

// readHK keeping every other position and one past the end: the kept values
// are those of the whole array at those positions.
inline void expectSameKept(std::int64_t layer, const Values& whole) {
  std::vector<std::uint64_t> keep;
  for (std::uint64_t p = 0; p <= whole.size(); p += 2) keep.push_back(p);
  const HkArray kept = readHK(hkFileName("valley", layer), std::vector<std::uint64_t>(keep));
  EXPECT_EQ(kept.valueCount, whole.size());
  ASSERT_EQ(kept.positions.size(), kept.values.size());
  ASSERT_EQ(kept.positions.size(), (whole.size() + 1) / 2);
  for (std::size_t i = 0; i < kept.positions.size(); ++i) {
    EXPECT_EQ(kept.positions[i], keep[i]);
    if (std::isnan(whole[keep[i]])) continue;
    EXPECT_EQ(std::signbit(kept.values[i]), std::signbit(whole[keep[i]]));
    EXPECT_EQ(kept.values[i], whole[keep[i]]);
  }
}

// The array of layer 1 read whole holds the values of texts, each as strtod
// reads it, and readHK keeps them as expectSameKept asks.
inline void expectValuesOfTheirTexts(const std::vector<std::string>& texts) {
  const Values read = readWholeHK(hkFileName("valley", 1));
  ASSERT_EQ(read.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const double expected = std::strtod(texts[i].c_str(), nullptr);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(read[i]), std::bit_cast<std::uint64_t>(expected)) << texts[i];
  }
  expectSameKept(1, read);
}
