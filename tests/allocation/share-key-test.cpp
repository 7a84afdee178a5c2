#include "allocation/share-key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "input/inputs.h"

namespace {

TEST(ShareKey, CutFromTheWellName) {
  struct Case {
    std::string name;
    std::string key;
  };
  const Case cases[] = {
      {"w_c12l3_", "c12l3"},
      {"c812l1a", "c812l1"},
      {"sc_c12l3x", "c_c12l3"},
      {"c", ""},
      {"w_c12l3\xC3\xA9", "c12l3"},          // the last character is two bytes
      {"w_c12l3\xF0\x9F\x92\xA7", "c12l3"},  // and four
      {"\xC3\xA9_c1l1_", "c1l1"},
      {"C12l3_c1l2_", "c1l2"},               // only the lower-case letter counts
  };
  for (const Case& c : cases) {
    std::string_view key;
    ASSERT_TRUE(cutShareKey(c.name, key)) << c.name;
    EXPECT_EQ(key, c.key) << c.name;
  }
  std::string_view key;
  EXPECT_FALSE(cutShareKey("", key));
  EXPECT_FALSE(cutShareKey("W_C12L3_", key));
}

// What a well's name and use make of its share, decided in one place: the
// key that is cut, whether a map could hold it, the map the use chooses, and
// the failure of a name without a key (whatever its use).
TEST(WellShareKey, KeyCellLayerAndMap) {
  struct Case {
    const char* name;
    const char* use;
    const char* key;
    bool parsed;
    std::int64_t cell, layer;
    bool irrigation;
  };
  const Case cases[] = {
      {"w_c12l3_", "irrigation", "c12l3", true, 12, 3, true},
      {"w_c12l3_", "stock", "c12l3", true, 12, 3, false},
      {"w_c12l3_", "Irrigation", "c12l3", true, 12, 3, false},  // only "irrigation" exactly
      {"w_c12l3_", " irrigation", "c12l3", true, 12, 3, false},
      {"w_c012l3_", "irrigation", "c012l3", false, 0, 0, true},  // no map holds a key spelt so
      {"w_c12_", "stock", "c12", false, 0, 0, false},
      {"c", "irrigation", "", false, 0, 0, true},
  };
  for (const Case& c : cases) {
    const WellShareKey well = wellShareKey(c.name, c.use);
    EXPECT_EQ(well.whyNone, nullptr) << c.name;
    EXPECT_EQ(well.key, c.key) << c.name;
    EXPECT_EQ(well.parsed, c.parsed) << c.name;
    if (c.parsed) {
      EXPECT_TRUE(well.cell == c.cell && well.layer == c.layer) << c.name;
    }
    EXPECT_EQ(well.irrigation, c.irrigation) << c.name << " " << c.use;
  }
  for (const char* use : {"irrigation", "stock"}) {
    const WellShareKey well = wellShareKey("W_C12L3_", use);
    ASSERT_NE(well.whyNone, nullptr);
    EXPECT_EQ(std::string(well.whyNone), "Value not in range: -1: the well name has no \"c\" to start its share key");
    EXPECT_FALSE(well.parsed);
    EXPECT_EQ(well.irrigation, std::string_view(use) == "irrigation");
  }
}

CellProps wells(const std::vector<std::string>& names, const std::vector<std::string>& uses) {
  CellProps t;
  for (const std::string& name : names) t.names.push_back(name);
  for (const std::string& use : uses) t.uses.push_back(use);
  t.pumping.assign(t.uses.size(), 1.0);
  t.first = t.second = t.third = std::vector<std::int64_t>(t.uses.size(), 0);
  return t;
}

// The keys of both tables, found a table at a time and joined, are those of
// one sort of all their lookups in slot order: by key, the lookups of one key
// in the order of their slots, the semi table's slots after the irrigation
// table's. Tables of fewer and of more than 256 lookups (sorted two ways),
// many keys named in both, some names without one.
TEST(WellKeys, JoinedAsOneSortOfBothTables) {
  for (const std::size_t n : {5u, 300u, 2000u}) {
    std::mt19937 random(static_cast<unsigned>(n));
    std::vector<std::string> names[2], uses[2];
    for (std::size_t t = 0; t < 2; ++t) {
      for (std::size_t i = 0; i < n + 7 * t; ++i) {
        const std::string key = "c" + std::to_string(random() % 40 + 1) + "l" + std::to_string(random() % 3 + 1);
        names[t].push_back(random() % 9 == 0 ? "no key" : "w_" + key + "_");
        uses[t].push_back(random() % 2 == 0 ? "irrigation" : "stock");
      }
    }
    const WellTables tables{wells(names[0], uses[0]), wells(names[1], uses[1])};
    std::vector<ShareLookup> expected[2];
    std::size_t slot = 0;
    for (std::size_t t = 0; t < 2; ++t) {
      for (std::size_t i = 0; i < names[t].size(); ++i, ++slot) {
        std::string_view key;
        ShareLookup l{0, 0, slot};
        if (cutShareKey(names[t][i], key) && parseShareKey(key, l.cell, l.layer)) {
          expected[usesIrrigationMap(uses[t][i]) ? 0 : 1].push_back(l);
        }
      }
    }
    const WellKeys keys = wellKeys(tables);
    const std::vector<ShareLookup>* got[2] = {&keys.irrigation, &keys.domestic};
    for (std::size_t m = 0; m < 2; ++m) {
      std::stable_sort(expected[m].begin(), expected[m].end(), [](const ShareLookup& a, const ShareLookup& b) {
        return a.cell != b.cell ? a.cell < b.cell : a.layer < b.layer;
      });
      ASSERT_EQ(got[m]->size(), expected[m].size()) << n << " " << m;
      for (std::size_t i = 0; i < expected[m].size(); ++i) {
        const ShareLookup& g = (*got[m])[i];
        const ShareLookup& e = expected[m][i];
        ASSERT_TRUE(g.cell == e.cell && g.layer == e.layer && g.slot == e.slot)
            << n << " " << m << " " << i << ": " << g.cell << " " << g.layer << " " << g.slot << " against " << e.cell
            << " " << e.layer << " " << e.slot;
      }
    }
  }
}

}  // namespace
