#include "mistakes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "input/cell-props.h"
#include "input/inputs.h"
#include "inputs-read.h"
#include "platform/findings.h"

namespace {

// Every message told, input by input in the run's order.
std::vector<std::string> judged(const InputsRead& read, const Inputs& inputs, const WellTables& wells = {},
                                bool refused = false) {
  Findings findings = listAll(100);
  judgeLikelyMistakes(LikelyMistakes{&findings, refused}, inputs, read, wells);
  std::vector<std::string> messages;
  for (const auto& [input, found] : findings.inputs) {
    for (const Finding& f : findingsOf(findings, input).earliest) messages.push_back(f.message);
  }
  return messages;
}

ArrayRead arrayOf(std::uint64_t values, bool read = true) {
  ArrayRead array;
  array.read = read;
  array.values = values;
  return array;
}

std::string sizeWarning(std::int64_t layer, std::uint64_t values, std::uint64_t first, std::int64_t firstLayer = 1) {
  return "mf6-m-hk" + std::to_string(layer) + ".ref: warning: " + std::to_string(values) +
         (values == 1 ? " value" : " values") + ", but mf6-m-hk" + std::to_string(firstLayer) + ".ref has " +
         std::to_string(first) + "; the arrays of the layers differ in size";
}

// Each array read whole is held against the size of the first array read
// whole, whichever layer differs; an array not read whole says nothing of
// its size.
TEST(LikelyMistakes, ArraysOfOtherSizesThanTheFirstLayers) {
  const Inputs inputs = inputsOf("m", 4);
  const auto failedLine = [] {
    ArrayRead array = arrayOf(7);
    array.lines.failedLines.push_back(3);
    return array;
  };
  const struct {
    const char* name;
    std::vector<ArrayRead> arrays;
    std::vector<std::string> expected;
  } cases[] = {
      {"all of one size", {arrayOf(4), arrayOf(4), arrayOf(4)}, {}},
      {"the second differs", {arrayOf(4), arrayOf(5), arrayOf(4)}, {sizeWarning(2, 5, 4)}},
      {"the last differs", {arrayOf(4), arrayOf(4), arrayOf(1)}, {sizeWarning(3, 1, 4)}},
      {"both later differ", {arrayOf(4), arrayOf(5), arrayOf(1)}, {sizeWarning(2, 5, 4), sizeWarning(3, 1, 4)}},
      {"not read, failing lines", {arrayOf(4), arrayOf(9, false), failedLine()}, {}},
      {"the first not read", {arrayOf(4, false), arrayOf(5), arrayOf(6)}, {sizeWarning(3, 6, 5, 2)}},
      {"the first not read, the later of one size", {arrayOf(4, false), arrayOf(5), arrayOf(5)}, {}},
      {"the first two not read", {arrayOf(4, false), failedLine(), arrayOf(6), arrayOf(3)}, {sizeWarning(4, 3, 6, 3)}},
      {"the first not read, then one not read", {arrayOf(4, false), arrayOf(5), arrayOf(9, false), arrayOf(6)},
       {sizeWarning(4, 6, 5, 2)}},
      {"only the last read", {arrayOf(4, false), arrayOf(4, false), arrayOf(5, false), arrayOf(6)}, {}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    InputsRead read;
    read.arrays = c.arrays;
    EXPECT_EQ(judged(read, inputs), c.expected) << c.name;
  }
}

// A heading is judged only of an input that was read: one whose file failed
// as a whole after its heading line says nothing of it. A strict run refuses
// what a check warns of, in the same words.
TEST(LikelyMistakes, HeadingsOfTheInputsReadAlone) {
  const Inputs inputs = inputsOf("m", 2);
  InputsRead read;
  for (const bool arrayRead : {true, false}) {
    ArrayRead& array = read.arrays.emplace_back(arrayOf(3, arrayRead));
    array.lines.input = arrayOrder(static_cast<std::int64_t>(read.arrays.size()));
    array.lines.heading = "1 2 3";
    array.lines.headingReadsAsData = true;
    array.lines.headingValues = 3;
  }
  for (std::size_t t = 0; t < kTables; ++t) {
    read.tables[t].read = t == 1;
    read.tables[t].lines.input = tableOrder(static_cast<Table>(t));
    read.tables[t].lines.heading = "1,1,1.0";
    read.tables[t].lines.headingReadsAsData = true;
  }
  const std::string array = "mf6-m-hk1.ref:1: ";
  const std::string arrayText =
      "the heading line reads entirely as numbers (\"1 2 3\"); line 1 is taken as the heading: its 3 values are not "
      "read, so if it is data every cell is shifted";
  const std::string table = inputs.tables[1] + ":1: ";
  const std::string tableText = "the first line reads as a data row (\"1,1,1.0\"); it is dropped as the heading";
  EXPECT_EQ(judged(read, inputs),
            (std::vector<std::string>{array + "warning: " + arrayText, table + "warning: " + tableText}));
  EXPECT_EQ(judged(read, inputs, {}, true),
            (std::vector<std::string>{array + arrayText + " (--strict)", table + tableText + " (--strict)"}));
}

// A name on two lines of one well table is told at each later line, with
// the first line of that name; not a name in each table, nor names that
// differ in case (told as such), nor a line that failed.
TEST(LikelyMistakes, ANameOnTwoLinesOfOneTable) {
  const Inputs inputs = inputsOf("m", 0);
  const auto tableOf = [](std::vector<std::pair<const char*, double>> rows) {
    CellProps table;
    for (const auto& [name, pumping] : rows) {
      table.names.push_back(name);
      table.uses.push_back("domestic");
      table.pumping.push_back(pumping);
    }
    return table;
  };
  const std::string semi = inputs.path(Table::semiWells);
  const auto twice = [&](int line, const char* name, int first, const char* there, const char* here) {
    return semi + ":" + std::to_string(line) + ": warning: well \"" + name + "\" is also on line " +
           std::to_string(first) + " (pumping " + there + " there, " + here +
           " here); its parameter value file then holds the name twice, and PEST++ takes one value per name";
  };
  InputsRead read;
  for (const Table t : {Table::irrigationWells, Table::semiWells}) {
    read.tables[static_cast<std::size_t>(t)].read = true;
    read.tables[static_cast<std::size_t>(t)].lines.input = tableOrder(t);
  }
  WellTables wells;
  wells.irrigation = tableOf({{"a", 1.0}, {"b", 2.0}});
  wells.semi = tableOf({{"b", -1.5}, {"a", 3.0}, {"b", 0.25}, {"c", 1.0}, {"b", -1.5}, {"c", 1.0}});
  EXPECT_EQ(judged(read, inputs, wells),
            (std::vector<std::string>{twice(4, "b", 2, "-1.5", "0.25"), twice(6, "b", 2, "-1.5", "-1.5"),
                                      twice(7, "c", 5, "1.0", "1.0")}));
  // The first b's line failed: the next b is the first.
  read.tables[static_cast<std::size_t>(Table::semiWells)].lines.failedLines = {2, 7};
  EXPECT_EQ(judged(read, inputs, wells), (std::vector<std::string>{twice(6, "b", 4, "0.25", "-1.5")}));
  // Names of another case are told only as that, also between two lines of
  // one name; the irrigation table is judged alike.
  wells.irrigation = tableOf({{"a", 1.0}, {"d", 2.0}, {"a", 5.0}});
  wells.semi = tableOf({{"b", 1.0}, {"B", 1.0}, {"b", 2.0}});
  read.tables[static_cast<std::size_t>(Table::semiWells)].lines.failedLines.clear();
  const std::vector<std::string> found = judged(read, inputs, wells);
  const std::string irr = inputs.path(Table::irrigationWells);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], irr + ":4: warning: well \"a\" is also on line 2 (pumping 1.0 there, 5.0 here); its parameter "
                      "value file then holds the name twice, and PEST++ takes one value per name");
  EXPECT_NE(found[1].find(":3: warning: well \"B\" differs from well \"b\""), std::string::npos) << found[1];
  EXPECT_EQ(found[2], twice(4, "b", 2, "1.0", "2.0"));
}

}  // namespace
