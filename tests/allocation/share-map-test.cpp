#include "allocation/share-map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/error.h"
#include "test-dir.h"

namespace {

const std::string kTable = "input-quenrith-rep_well_irr-valley.csv";

TPropMap mapOf(const std::string& rows, const HkLayers& hk) {
  writeFile(kTable, "cell,factor,layer\n" + rows);
  return getTPropMap("rep_well_irr", "valley", hk);
}

std::string mapFailure(const std::string& rows, const HkLayers& hk) {
  return failureOf([&] { mapOf(rows, hk); });
}

double share(const TPropMap& map, const std::string& key) {
  const auto found = findShare(map, key);
  if (!found) ADD_FAILURE() << key << " is missing";
  return found.value_or(-999);
}

TEST(ShareMap, SharesOfACell) {
  TestDir dir;
  // Cell 12: conductivities 10 and 30 at position 11 of two layers.
  HkLayers hk(3, std::vector<double>(12, 1.0));
  hk[0][11] = 10.0;
  hk[1][11] = 30.0;
  hk[0][6] = 5.0;
  hk[1][6] = 5.0;
  hk[2][6] = 10.0;
  const TPropMap map = mapOf("12,1.0,1\n12,1.0,2\n7,1.0,1\n7,0.5,2\n7,0.0,3\n", hk);
  EXPECT_EQ(share(map, "c12l1"), 0.25);
  EXPECT_EQ(share(map, "c12l2"), 0.75);
  EXPECT_EQ(share(map, "c7l1"), 0.6666666666666666);
  EXPECT_EQ(share(map, "c7l2"), 0.3333333333333333);
  EXPECT_EQ(share(map, "c7l3"), 0.0);
  EXPECT_EQ(map.entries.size(), 5u);
}

TEST(ShareMap, ZeroTotalsDuplicatesAndSpreadRows) {
  TestDir dir;
  HkLayers hk(2, std::vector<double>(12, 2.0));
  hk[1][3] = -2.0;
  const TPropMap map = mapOf(
      "1,0.0,1\n1,0.0,2\n"    // all factors zero: NaN shares
      "5,1.0,1\n5,3.0,1\n"    // repeated key: both in the total, the later row's share
      "2,1.0,1\n3,1.0,1\n2,1.0,2\n3,1.0,2\n2,2.0,1\n"  // rows of a cell spread out
      "4,1.0,1\n4,1.0,2\n"    // total zero with non-zero products: infinities
      "012,1.0,01\n",         // written with leading zeros
      hk);
  EXPECT_TRUE(std::isnan(share(map, "c1l1")));
  EXPECT_TRUE(std::isnan(share(map, "c1l2")));
  EXPECT_EQ(share(map, "c5l1"), 0.75);
  EXPECT_EQ(share(map, "c2l1"), 0.5);  // 2 + 2 + 4 = 8; the later row of c2l1 gives 4 / 8
  EXPECT_EQ(share(map, "c2l2"), 0.25);
  EXPECT_EQ(share(map, "c3l1"), 0.5);
  EXPECT_EQ(share(map, "c4l1"), INFINITY);
  EXPECT_EQ(share(map, "c4l2"), -INFINITY);
  EXPECT_EQ(share(map, "c12l1"), 1.0);
  EXPECT_FALSE(findShare(map, "c012l1"));

  EXPECT_TRUE(mapOf("", hk).entries.empty());
}

TEST(ShareMap, TotalsAddInRowOrder) {
  TestDir dir;
  // 1e16 + 1 + 1 loses both ones when added in this order, and only in this order.
  HkLayers hk(3, std::vector<double>(1, 1.0));
  hk[0][0] = 1e16;
  const TPropMap map = mapOf("1,1,1\n1,1,2\n1,1,3\n", hk);
  EXPECT_EQ(share(map, "c1l2"), 1.0 / ((1e16 + 1.0) + 1.0));
}

TEST(ShareMap, TotalsAddInRowOrderWhateverTheLayerOrder) {
  TestDir dir;
  // Layer 2 holds 1e16 and comes first: in row order every later 1 is lost,
  // in layer order they would add up before it. Runs of a few rows and of
  // many rows of one cell.
  HkLayers hk(2, std::vector<double>(1, 1.0));
  hk[1][0] = 1e16;
  for (int ones : {2, 40}) {
    std::string rows = "1,1,2\n";
    for (int i = 0; i < ones; ++i) rows += "1,1,1\n";
    const TPropMap map = mapOf(rows, hk);
    EXPECT_EQ(share(map, "c1l1"), 1.0 / 1e16) << ones;
    EXPECT_EQ(share(map, "c1l2"), 1.0) << ones;
    EXPECT_EQ(map.entries.size(), 2u);
  }
}

TEST(ShareMap, KeysMatchOnlyTheirCanonicalSpelling) {
  TestDir dir;
  HkLayers hk(12, std::vector<double>(812, 1.0));
  const TPropMap map = mapOf("812,1,1\n12,1,3\n", hk);
  EXPECT_EQ(share(map, "c812l1"), 1.0);
  EXPECT_EQ(share(map, "c12l3"), 1.0);
  for (const char* key : {"", "c", "c12", "c12l", "c12l3x", "c12l03", "c+12l3", "c-12l3", "C12l3", "c12L3",
                          "c_c12l3", "c12l3 ", "c99999999999999999999l3", "c0l1"}) {
    EXPECT_FALSE(findShare(map, key)) << key;
  }
  EXPECT_EQ(shareKey(12, 3), "c12l3");
}

TEST(ShareMap, PositionsOutsideTheArrays) {
  TestDir dir;
  HkLayers hk(2, std::vector<double>(10, 1.0));
  hk[1].resize(5);
  const std::string f = kTable;
  struct Case {
    std::string rows;
    std::string message;
  };
  const Case cases[] = {
      {"1,1,0\n", f + ":2: layer number 0: Index out of range: 2 conductivity arrays are loaded"},
      {"1,1,1\n1,1,3\n", f + ":3: layer number 3: Index out of range: 2 conductivity arrays are loaded"},
      {"0,1,1\n", f + ":2: cell number 0: Index out of range: the conductivity array of layer 1 has 10 values"},
      {"6,1,2\n", f + ":2: cell number 6: Index out of range: the conductivity array of layer 2 has 5 values"},
      {"-9223372036854775808,1,1\n", f + ":2: cell number -9223372036854775808: Index out of range: the conductivity array of layer 1 has 10 values"},
      {"1,1,-9223372036854775808\n", f + ":2: layer number -9223372036854775808: Index out of range: 2 conductivity arrays are loaded"},
      {"9223372036854775807,1,9223372036854775807\n", f + ":2: layer number 9223372036854775807: Index out of range: 2 conductivity arrays are loaded"},
      {"99,1,9\n", f + ":2: layer number 9: Index out of range: 2 conductivity arrays are loaded"},  // layer before cell
      {"10,1,1\n1,x,1\n", f + ":3: field 2 (allocation factor): Invalid double: \"x\""},
      // Every row is converted before any position is judged.
      {"11,1,1\n1,x,1\n", f + ":3: field 2 (allocation factor): Invalid double: \"x\""},
      {"1,1,1\n11,1,1\n0,1,1\n1,1,x\n", f + ":5: field 3 (layer number): Invalid radix-10 number: \"x\""},
      {"1,1,1\n11,1,1\n0,1,1\n", f + ":3: cell number 11: Index out of range: the conductivity array of layer 1 has 10 values"},
  };
  for (const Case& c : cases) EXPECT_EQ(mapFailure(c.rows, hk), c.message) << c.rows;
  EXPECT_EQ(mapFailure("1,1,1\n", HkLayers{}),
            f + ":2: layer number 1: Index out of range: 0 conductivity arrays are loaded");
}

// Models with tens of thousands of layers take another way to build the map;
// it must give the same entries, bit for bit, and the same failures.
TEST(ShareMap, AnyNumberOfLayersGivesTheSameMap) {
  TestDir dir;
  HkLayers few(3, std::vector<double>(12, 2.0));
  few[1][3] = -2.0;
  few[2][0] = 1e16;
  HkLayers many = few;
  many.resize(std::size_t{1} << 15);
  std::string rows = "1,0.0,1\n1,0.0,2\n5,1.0,1\n5,3.0,1\n2,1.0,1\n3,1.0,1\n2,1.0,2\n3,1.0,2\n2,2.0,1\n"
                     "4,1.0,1\n4,1.0,2\n012,1.0,01\n1,1,3\n";
  for (int i = 0; i < 40; ++i) rows += "7,1," + std::to_string(1 + i % 3) + "\n";
  const TPropMap a = mapOf(rows, few);
  const TPropMap b = mapOf(rows, many);
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    EXPECT_EQ(a.entries[i].cell, b.entries[i].cell) << i;
    EXPECT_EQ(a.entries[i].layer, b.entries[i].layer) << i;
    EXPECT_EQ(std::memcmp(&a.entries[i].share, &b.entries[i].share, sizeof(double)), 0) << i;
  }
  for (const char* bad : {"1,1,1\n13,1,1\n0,1,1\n", "1,1,1\n13,1,1\n1,x,1\n"}) {
    EXPECT_EQ(mapFailure(bad, few), mapFailure(bad, many)) << bad;
  }
  EXPECT_EQ(mapFailure("1,1,4\n", many),
            kTable + ":2: cell number 1: Index out of range: the conductivity array of layer 4 has 0 values");
}

// A regional table: rows in no order, repeated keys, numbers in plain and in
// other spellings, in both ways of building the map.
TEST(ShareMap, LargeTablesGiveTheSameMapBothWays) {
  TestDir dir;
  constexpr int kCells = 5000;
  HkLayers few(3, std::vector<double>(kCells));
  for (int c = 0; c < kCells; ++c) {
    for (int l = 0; l < 3; ++l) few[l][c] = 0.25 + (c * 7 + l * 13) % 101;
  }
  HkLayers many = few;
  many.resize(std::size_t{1} << 15);
  std::string rows;
  std::uint32_t state = 12345;
  const auto next = [&](std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  const char* factors[] = {"0.5", "1", "2.25e-1", ".75", "+0.5", " 0.3", "1E2", "0.1 "};
  // Enough rows to be shared out over several threads.
  for (int i = 0; i < 140000; ++i) {
    // Two thirds of the cells in the low tenth of the array, the rest anywhere.
    const std::uint32_t cell = 1 + (next(3) < 2 ? next(kCells / 10) : next(kCells));
    const std::uint32_t layer = 1 + next(3);
    const std::uint32_t spelling = next(16);
    const std::string cellText = spelling == 0 ? " " + std::to_string(cell) : spelling == 1 ? "+" + std::to_string(cell)
                                                                                             : std::to_string(cell);
    rows += cellText + "," + factors[next(8)] + "," + std::to_string(layer) + (spelling == 2 ? " \n" : "\n");
  }
  const TPropMap a = mapOf(rows, few);
  const TPropMap b = mapOf(rows, many);
  ASSERT_EQ(a.entries.size(), b.entries.size());
  EXPECT_GT(a.entries.size(), 5000u);
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    ASSERT_EQ(a.entries[i].cell, b.entries[i].cell) << i;
    ASSERT_EQ(a.entries[i].layer, b.entries[i].layer) << i;
    ASSERT_EQ(std::memcmp(&a.entries[i].share, &b.entries[i].share, sizeof(double)), 0) << i;
  }
  EXPECT_EQ(mapFailure(rows + "7,1,4\n" + rows + "8,x,1\n", few),
            kTable + ":280003: field 2 (allocation factor): Invalid double: \"x\"");
  EXPECT_EQ(mapFailure(rows + "7,1,4\n" + rows + "9,1,5\n", few),
            kTable + ":140002: layer number 4: Index out of range: 3 conductivity arrays are loaded");
}

}  // namespace
