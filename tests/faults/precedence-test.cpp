// Faults put into several inputs at once. The run reads the allocation tables
// first and the wells before building the shares, but the failure reported is
// always the one a run one step at a time meets first: the arrays in layer
// order, then the irrigation table and its positions, then the domestic table
// and its positions, then the wells.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model-fixture.h"
#include "run/run-tool.h"
#include "test-dir.h"

namespace {

struct Fault {
  std::size_t input;  // position in inputNames
  std::string content;
};

// A table's heading and one row added at its end.
std::string withRow(const std::string& table, const std::string& row) { return table + row + "\n"; }

TEST(Faults, TheFirstFaultInRunOrderWins) {
  TestDir dir;
  constexpr std::size_t kCells = 300;
  writeModel("m", kCells, 40, 40);
  const std::vector<std::string> names = inputNames("m");
  std::vector<std::string> good;
  for (const std::string& name : names) good.push_back(readFile(name));
  // An array whose last value is malformed, far past what any table names.
  const std::string badArray = good[1].substr(0, good[1].size() - 1) + "x\n";
  const std::string beyond = std::to_string(kCells + 1);

  struct Case {
    std::vector<Fault> faults;
    std::string report;
  };
  const std::string irr = names[2], dom = names[3];
  const std::vector<Case> cases = {
      // A table fault and an array fault: the array's.
      {{{2, withRow(good[2], "1,x,1")}, {1, badArray}}, "mf6-m-hk2.ref:"},
      // A cell beyond an array's end and a malformed value later in that array: the array's.
      {{{2, withRow(good[2], beyond + ",1,2")}, {1, badArray}}, "mf6-m-hk2.ref:"},
      // The irrigation table's positions before the domestic table's fields.
      {{{2, withRow(good[2], beyond + ",1,1")}, {3, withRow(good[3], "1,1,y")}},
       irr + ":" + std::to_string(2 * kCells + 2) + ": cell number " + beyond},
      // The domestic table's fields before the irrigation wells' fields.
      {{{3, withRow(good[3], "1,1,y")}, {4, withRow(good[4], "w_c1l1_,1,1,1,irrigation,z")}},
       dom + ":" + std::to_string(2 * kCells + 2) + ": field 3 (layer number)"},
      // The domestic table's positions before the semi wells' fields.
      {{{3, withRow(good[3], "1,1,3")}, {5, withRow(good[5], "s_c1l1x,1,1,1,stock,q")}},
       dom + ":" + std::to_string(2 * kCells + 2) + ": layer number 3"},
      // The semi table's fields before an irrigation well without its share.
      {{{4, withRow(good[4], "w_c999l1_,1,1,1,irrigation,1")}, {5, withRow(good[5], "s,1,1")}},
       names[5] + ":42: line has 3 fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    for (std::size_t i = 0; i < names.size(); ++i) writeFile(names[i], good[i]);
    for (const Fault& f : c.faults) writeFile(names[f.input], f.content);
    writeOldOutputs();
    const auto before = snapshot(".");
    const Outcome o = runTool({"m", "2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("pumping-multipliers: error: " + c.report)) << o.err;
    EXPECT_EQ(snapshot("."), before);
  }
}

}  // namespace
