// --check through the built binary, on copies of examples/valley: every
// problem listed with the text a run gives for it, the warnings, the summary,
// the exit statuses, and that nothing is written.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model-fixture.h"
#include "run/run-tool.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kErrorPrefix = "pumping-multipliers: error: ";
constexpr const char* kSummaryPrefix = "pumping-multipliers: check: ";

const char* const kArray1 = "mf6-valley-hk1.ref";
const char* const kArray2 = "mf6-valley-hk2.ref";
const char* const kArray3 = "mf6-valley-hk3.ref";
const char* const kIrrTable = "input-quenrith-rep_well_irr-valley.csv";
const char* const kDomTable = "input-quenrith-rep_well_dom-valley.csv";
const char* const kIrrWells = "input-quenrith-irr-valley.csv";
const char* const kSemiWells = "input-quenrith-semi-valley.csv";

// The example model's files, one by one: a copy of a whole directory into an
// existing one is refused by some standard libraries (MinGW's).
void copyExample() {
  for (const auto& entry : fs::directory_iterator(PM_EXAMPLE_DIR)) {
    if (!entry.is_regular_file()) continue;
    fs::copy_file(entry.path(), fs::current_path() / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A change to one input: on line `line`, the first `from` replaced by `to`;
// with no `from`, the whole line replaced by `to`, or added as the last line
// when `line` is one past the end.
struct Change {
  const char* file;
  std::size_t line;
  std::string from;
  std::string to;
};

void apply(const Change& change) {
  std::vector<std::string> lines = linesOf(readFile(change.file));
  ASSERT_GE(change.line, 1u);
  ASSERT_LE(change.line, lines.size() + 1) << change.file;
  if (change.line == lines.size() + 1) {
    ASSERT_TRUE(change.from.empty());
    lines.push_back(change.to);
  } else if (change.from.empty()) {
    lines[change.line - 1] = change.to;
  } else {
    std::string& line = lines[change.line - 1];
    const std::size_t at = line.find(change.from);
    ASSERT_NE(at, std::string::npos) << change.file << ":" << change.line << " has no " << change.from;
    line.replace(at, change.from.size(), change.to);
  }
  writeFile(change.file, joined(lines));
}

// What a run of the example with only this change fails with, after the prefix.
std::string runFailureWith(const Change& change) {
  TestDir dir;
  copyExample();
  apply(change);
  const Outcome o = runTool({"valley", "3"});
  EXPECT_EQ(o.status, 1) << change.file << ":" << change.line << ": the change does not make a run fail";
  EXPECT_TRUE(o.err.starts_with(kErrorPrefix)) << o.err;
  std::string message = o.err.substr(std::min(o.err.size(), std::string(kErrorPrefix).size()));
  if (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

std::string repeated(const std::string& line, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += line;
  return text;
}

std::size_t dataRows(const char* table) { return linesOf(readFile(table)).size() - 1; }

TEST(Check, CleanExampleGivesOneSummaryLine) {
  TestDir dir;
  copyExample();
  const std::size_t allocationRows = dataRows(kIrrTable) + dataRows(kDomTable);
  const std::size_t wells = dataRows(kIrrWells) + dataRows(kSemiWells);
  const Outcome o = runTool({"--check", "valley", "3"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.err, "");
  // 300 cells in each of the three layers (examples/valley/README.md).
  EXPECT_EQ(o.out, std::string(kSummaryPrefix) + "7 files, 900 values, " + std::to_string(allocationRows) +
                       " allocation rows, " + std::to_string(wells) + " wells: no problems\n");
  const Outcome run = runTool({"valley", "3"});
  EXPECT_EQ(run.status, 0) << run.err;
}

// --check and --strict count wherever they stand among the arguments; both
// make a check that a warning fails. What ran shows in what it printed and
// wrote: a check prints its list and writes nothing, a run prints nothing
// and writes both files, a strict run refuses a likely mistake.
TEST(Check, OptionsWhereverTheyStand) {
  enum Ran { check, run, refused };
  const struct {
    std::vector<std::string> args;
    bool warned;  // the inputs hold a likely mistake
    int status;
    Ran ran;
  } cases[] = {
      {{"valley", "3", "--check"}, false, 0, check},
      {{"valley", "--check", "3"}, false, 0, check},
      {{"valley", "3", "ignored", "--check"}, false, 0, check},
      {{"--check", "--strict", "valley", "3"}, false, 0, check},
      {{"valley", "3", "--strict"}, false, 0, run},
      {{"valley", "3", "--check"}, true, 0, check},
      {{"--check", "--strict", "valley", "3"}, true, 1, check},
      {{"--strict", "--check", "valley", "3"}, true, 1, check},
      {{"valley", "3", "--strict", "--check"}, true, 1, check},
      {{"valley", "--strict", "3"}, true, 1, refused},
      {{"valley", "3"}, true, 0, run},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    label += c.warned ? "(a likely mistake)" : "(clean)";
    TestDir dir;
    copyExample();
    if (c.warned) apply({kSemiWells, 12, "w_c128l1_", "W_c128l1_"});
    const Outcome plainCheck = runTool({"--check", "valley", "3"});
    writeOldOutputs();
    const Outcome o = runTool(c.args);
    EXPECT_EQ(o.status, c.status) << label << "\n" << o.out << o.err;
    switch (c.ran) {
      case check:
        EXPECT_EQ(o.out, plainCheck.out) << label;
        EXPECT_EQ(o.err, "") << label;
        EXPECT_EQ(readOutputs(), kOldOutputs) << label;
        break;
      case run:
        EXPECT_EQ(o.out + o.err, "") << label;
        EXPECT_NE(readOutputs(), kOldOutputs) << label;
        break;
      case refused:
        EXPECT_TRUE(o.err.ends_with(" (--strict)\n")) << label << ": " << o.err;
        EXPECT_EQ(readOutputs(), kOldOutputs) << label;
        break;
    }
  }
}

// A report that cannot be written is a failure, told as one: never exit 0,
// and never a crash.
TEST(Check, AReportThatCannotBeWrittenFails) {
#ifdef _WIN32
  GTEST_SKIP() << "needs /dev/full, a device that refuses every write";
#else
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  TestDir dir;
  copyExample();
  const Outcome o = runTool({"--check", "valley", "3"}, "/dev/full");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "pumping-multipliers: error: Cannot write to standard output: No space left on device\n");
#endif
}

// One fault in every input but the second array at once (two in the first
// and the third): each listed with the text a run with only that fault
// gives, in the order a run reads the inputs. The rows of the layers whose
// arrays fail are not judged against them, and each table says so.
TEST(Check, FaultsInEveryInputAreListedInRunOrderWithTheRunsTexts) {
  const std::vector<Change> faults = {
      {kArray1, 3, "E+00", "E+0x"},                // a bad value
      {kArray1, 7, "0   ", "0 \t "},                // a tab between numbers
      {kArray3, 12, "E+01", "EE+01"},              // a bad value
      {kArray3, 30, "E+01", ",E+01"},              // a bad value near the end
      {kIrrTable, 4, "1.0", "one"},                // a bad allocation factor
      {kIrrTable, 13, ",2", ",0"},                 // a layer of 0, before the first
      {kIrrTable, 15, "", "5,1.0,4"},              // a layer beyond the arrays
      {kDomTable, 14, "", "301,1.0,2"},            // a cell beyond its layer's array
      {kIrrWells, 5, "-1200.0", "-12OO"},          // a bad pumping value
      {kIrrWells, 3, "85", "85.5"},                // a bad integer
      {kSemiWells, 5, "w_c236l1_", "w_236l1_"},    // a well name without a share key
      {kSemiWells, 11, "w_c30l1_", "w_c31l1_"},    // a share key the domestic table lacks
  };
  std::vector<std::string> expected;
  // The run's order: the arrays, the tables, the wells; by line within a file,
  // a table's rows before their positions.
  const auto runOrder = [](const Change& a, const Change& b) {
    const std::vector<std::string> order = {kArray1, kArray2, kArray3, kIrrTable, kDomTable, kIrrWells, kSemiWells};
    const auto rank = [&](const Change& c) {
      return std::find(order.begin(), order.end(), c.file) - order.begin();
    };
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.line < b.line;
  };
  std::vector<Change> sorted = faults;
  std::stable_sort(sorted.begin(), sorted.end(), runOrder);
  for (const Change& fault : sorted) expected.push_back(runFailureWith(fault));

  TestDir dir;
  copyExample();
  for (const Change& fault : faults) apply(fault);
  const auto before = snapshot();
  const Outcome o = runTool({"--check", "valley", "3"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "");
  std::vector<std::string> lines = linesOf(o.out);
  ASSERT_FALSE(lines.empty());
  const std::string summary = lines.back();
  lines.pop_back();
  std::vector<std::string> notJudged;
  std::erase_if(lines, [&](const std::string& line) {
    if (line.find(": positions of ") == std::string::npos) return false;
    notJudged.push_back(line);
    return true;
  });
  EXPECT_EQ(joined(lines), joined(expected));
  ASSERT_EQ(notJudged.size(), 2u) << o.out;
  for (std::size_t t = 0; t < 2; ++t) {
    const std::string table = t == 0 ? kIrrTable : kDomTable;
    EXPECT_TRUE(notJudged[t].starts_with(table + ": positions of ")) << notJudged[t];
    EXPECT_TRUE(notJudged[t].ends_with(" rows not checked: the conductivity array of their layer could not be read (" +
                                       std::string(kArray1) + " and 1 other)"))
        << notJudged[t];
  }
  EXPECT_TRUE(summary.starts_with(kSummaryPrefix)) << summary;
  EXPECT_TRUE(summary.ends_with(": " + std::to_string(faults.size()) + " errors, 0 warnings")) << summary;
  EXPECT_EQ(snapshot(), before);
}

// Within a table the reading's errors come first, then those of the rows'
// positions, each by line: a row outside the arrays on an earlier line is
// listed after a field that is no number on a later one, as a run, which
// reads the whole table before it judges any position, fails with that field.
TEST(Check, ATablesReadingErrorsComeBeforeItsPositionErrors) {
  const Change outside{kIrrTable, 3, ",3", ",4"};      // a layer beyond the arrays
  const Change noNumber{kIrrTable, 6, "0.5", "half"};  // an allocation factor that is no number
  const Change outsideLater{kIrrTable, 9, "151,", "301,"};  // a cell beyond its layer's array
  const std::string readingFailure = runFailureWith(noNumber);
  const std::string expected = joined({readingFailure, runFailureWith(outside), runFailureWith(outsideLater)});
  TestDir dir;
  copyExample();
  for (const Change& c : {outside, noNumber, outsideLater}) apply(c);
  const Outcome o = runTool({"--check", "valley", "3"});
  EXPECT_EQ(o.status, 1);
  std::vector<std::string> lines = linesOf(o.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().ends_with(": 3 errors, 0 warnings")) << lines.back();
  lines.pop_back();
  EXPECT_EQ(joined(lines), expected);
  const Outcome run = runTool({"valley", "3"});
  EXPECT_EQ(run.err, kErrorPrefix + readingFailure + "\n");
}

// A file that cannot be read at all is one error, the run's, and the others
// are still read.
TEST(Check, AMissingOrUndecodableFileIsOneError) {
  struct Case {
    const char* file;
    std::string content;  // empty: the file is removed
  };
  const std::vector<Case> cases = {
      {kArray2, ""},
      // A heading of numbers in a file that cannot be read is no warning,
      // even when the bad byte lies past the first piece read.
      {kArray3, "1.0  2.0\n" + repeated("  1.0  2.0  3.0\n", 100000) + "  1.0  \xFF\n"},
      {kIrrTable, ""},
      {kDomTable, "cell,factor,layer\n30,1.0,1\n\xC3\x28,1.0,1\n"},
      {kIrrWells, ""},
      {kSemiWells, "name\xFE\n"},
  };
  for (const Case& c : cases) {
    std::string runMessage;
    {
      TestDir dir;
      copyExample();
      c.content.empty() ? static_cast<void>(fs::remove(c.file)) : writeFile(c.file, c.content);
      const Outcome run = runTool({"valley", "3"});
      ASSERT_EQ(run.status, 1) << c.file;
      runMessage = run.err.substr(std::string(kErrorPrefix).size());
    }
    TestDir dir;
    copyExample();
    // The summary counts the rows of the allocation tables that were read.
    std::size_t allocationRows = 0;
    for (const char* table : {kIrrTable, kDomTable}) allocationRows += table == c.file ? 0 : dataRows(table);
    c.content.empty() ? static_cast<void>(fs::remove(c.file)) : writeFile(c.file, c.content);
    const Outcome o = runTool({"--check", "valley", "3"});
    EXPECT_EQ(o.status, 1) << c.file;
    std::vector<std::string> lines = linesOf(o.out);
    // The rows of a layer whose array is missing are not judged against it.
    std::erase_if(lines, [](const std::string& line) { return line.find(": positions of ") != std::string::npos; });
    ASSERT_EQ(lines.size(), 2u) << c.file << ":\n" << o.out;
    EXPECT_EQ(lines[0] + "\n", runMessage) << c.file;
    EXPECT_TRUE(lines[1].starts_with(std::string(kSummaryPrefix) + "6 files, ")) << lines[1];
    EXPECT_NE(lines[1].find(", " + std::to_string(allocationRows) + " allocation rows, "), std::string::npos)
        << lines[1];
    EXPECT_TRUE(lines[1].ends_with(": 1 error, 0 warnings")) << lines[1];
  }
}

TEST(Check, AtMostTenErrorsAreListedPerFile) {
  TestDir dir;
  copyExample();
  for (std::size_t line = 2; line <= 14; ++line) apply({kArray2, line, "E-0", "X-0"});
  apply({kIrrWells, 2, "-850.0", "lots"});
  const Outcome o = runTool({"--check", "valley", "3"});
  EXPECT_EQ(o.status, 1);
  std::vector<std::string> lines = linesOf(o.out);
  std::erase_if(lines, [](const std::string& line) { return line.find(": positions of ") != std::string::npos; });
  ASSERT_EQ(lines.size(), 13u) << o.out;
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_TRUE(lines[i].starts_with(std::string(kArray2) + ":" + std::to_string(i + 2) + ": value 1: ")) << lines[i];
  }
  EXPECT_EQ(lines[10], std::string(kArray2) + ": 3 more errors");
  EXPECT_TRUE(lines[11].starts_with(std::string(kIrrWells) + ":2: field 6 (pumping value): ")) << lines[11];
  // What was read: the values of the 17 lines of the second array that read
  // (ten a line), the well rows but the failing one.
  EXPECT_EQ(lines[12], std::string(kSummaryPrefix) + "7 files, " + std::to_string(900 - 13 * 10) + " values, 25 " +
                           "allocation rows, 24 wells: 14 errors, 0 warnings");
}

// A well whose key its map lacks, where the other map's table lists it: the
// failure says so, and what a use must be to take that map; a check gives
// the same error.
TEST(Check, AMissingKeyNamesTheOtherTableThatListsIt) {
  const std::string dom = std::string("(") + kDomTable + ")", irr = std::string("(") + kIrrTable + ")";
  const struct {
    Change change;
    std::string message;
  } cases[] = {
      {{kSemiWells, 12, "w_c128l1_,7,8,24,domestic", "w_c128l2_,7,8,24,stock"},
       std::string(kSemiWells) + ":12: well \"w_c128l2_\": share key \"c128l2\" is not in the domestic share map " +
           dom + ", but the irrigation allocation table " + irr +
           " lists it: only the use \"irrigation\", exactly, takes that table's map"},
      {{kIrrWells, 2, "w_c66l2_", "w_c112l1_"},
       std::string(kIrrWells) + ":2: well \"w_c112l1_\": share key \"c112l1\" is not in the irrigation share map " +
           irr + ", but the domestic allocation table " + dom + " lists it: every use but \"irrigation\" takes that "
           "table's map"},
      // The other table lists the cell, but not at that layer: no hint.
      {{kSemiWells, 12, "w_c128l1_,7,8,24,domestic", "w_c128l4_,7,8,24,stock"},
       std::string(kSemiWells) + ":12: well \"w_c128l4_\": share key \"c128l4\" is not in the domestic share map " +
           dom},
      {{kIrrWells, 2, "irrigation", "Irrigation"},
       std::string(kIrrWells) + ":2: well \"w_c66l2_\": share key \"c66l2\" is not in the domestic share map " + dom +
           ", but the irrigation allocation table " + irr + " lists it: its use \"Irrigation\" is not exactly "
           "\"irrigation\", which alone takes the irrigation map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runFailureWith(c.change), c.message);
    TestDir dir;
    copyExample();
    apply(c.change);
    // (the third also warns of its use)
    const std::vector<std::string> lines = linesOf(runTool({"--check", "valley", "3"}).out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.message);
  }
}

// The same where the other table lists the key at a layer past 31, which
// the table's runs cannot tell by their layer bits: its rows are kept for the
// lookup, by a run and by a check.
TEST(Check, AMissingKeyListedAtALayerPast31) {
  TestDir dir;
  copyExample();
  for (int layer = 4; layer <= 32; ++layer) {
    fs::copy_file("mf6-valley-hk1.ref", "mf6-valley-hk" + std::to_string(layer) + ".ref");
  }
  apply({kIrrTable, linesOf(readFile(kIrrTable)).size() + 1, "", "128,1.0,32"});
  apply({kSemiWells, 12, "w_c128l1_,7,8,24,domestic", "w_c128l32_,7,8,24,stock"});
  const std::string message = std::string(kSemiWells) + ":12: well \"w_c128l32_\": share key \"c128l32\" is not in " +
                              "the domestic share map (" + kDomTable + "), but the irrigation allocation table (" +
                              kIrrTable + ") lists it: only the use \"irrigation\", exactly, takes that table's map";
  const Outcome run = runTool({"valley", "32"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string(kErrorPrefix) + message + "\n");
  const std::vector<std::string> lines = linesOf(runTool({"--check", "valley", "32"}).out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], message);
}

// A modeller's common mistakes that a run takes: the plain run succeeds, the
// check warns with the evidence, and a strict run fails with the check's
// first warning as its error, its two old outputs kept.
TEST(Check, MistakesAreWarnedOfAndRefusedByAStrictRun) {
  struct Case {
    const char* name;
    Change change;
    std::string where;     // the first warning's location
    std::string evidence;  // what it shows
    std::size_t warnings = 1;
    Change also = {nullptr, 0, "", ""};  // a second change, where file is set
  };
  const std::vector<Case> cases = {
      {"array heading of numbers", {kArray2, 1, "", "  1.5  2.5"},
       std::string(kArray2) + ":1", "reads entirely as numbers (\"  1.5  2.5\"); line 1 is taken as the heading: its 2 "
       "values are not read"},
      {"array heading of numbers in one space", {kArray2, 1, "", "1.5 2.5 3"},
       std::string(kArray2) + ":1", "(\"1.5 2.5 3\"); line 1 is taken as the heading: its 3 values are not read"},
      {"arrays of other sizes", {kArray3, 32, "", "   1.000000E+00"}, kArray3, "301 values, but mf6-valley-hk1.ref has 300"},
      {"allocation table heading of data", {kIrrTable, 1, "", "66,1.0,3"}, std::string(kIrrTable) + ":1",
       "(\"66,1.0,3\")"},
      {"domestic table heading of data", {kDomTable, 1, "", "30,1.0,1"}, std::string(kDomTable) + ":1",
       "(\"30,1.0,1\"); it is dropped as the heading"},
      {"well table heading of data", {kSemiWells, 1, "", "w_c30l1_,2,10,12,domestic,-0.9"},
       std::string(kSemiWells) + ":1", "(\"w_c30l1_,2,10,12,domestic,-0.9\")"},
      // The cell's well then has a multiplier of NaN: a second warning.
      {"zero total", {kDomTable, 2, "30,1.0,1", "30,0.0,1"}, std::string(kDomTable) + ":2", "cell 30: ", 2},
      {"infinite pumping", {kSemiWells, 11, "-0.9", "-Infinity"}, std::string(kSemiWells) + ":11",
       "well \"w_c30l1_\": its multiplier comes out -Infinity (pumping -Infinity times share 1.0), which is no "
       "number PEST++ reads"},
      {"names differing in case", {kSemiWells, 12, "w_c128l1_", "W_c128l1_"}, std::string(kSemiWells) + ":12",
       "well \"W_c128l1_\" differs from well \"w_c128l1_\" (input-quenrith-irr-valley.csv:4)"},
      {"the semi table's first name differing in case", {kSemiWells, 2, "w_c47l1_", "W_c128l1_"},
       std::string(kSemiWells) + ":2", "well \"W_c128l1_\" differs from well \"w_c128l1_\" (input-quenrith-irr-valley.csv:4)"},
      {"the irrigation table's first name differing in case", {kSemiWells, 9, "w_c144l1_", "W_c66l2_"},
       std::string(kSemiWells) + ":9", "well \"W_c66l2_\" differs from well \"w_c66l2_\" (input-quenrith-irr-valley.csv:2)"},
      {"long names differing in case after their first eight bytes",
       {kSemiWells, 12, "w_c128l1_", "irrigation_well_NORTH_c128l1_"}, std::string(kSemiWells) + ":12",
       "well \"irrigation_well_NORTH_c128l1_\" differs from well \"irrigation_well_north_c128l1_\" "
       "(input-quenrith-irr-valley.csv:4)",
       1, {kIrrWells, 4, "w_c128l1_", "irrigation_well_north_c128l1_"}},
      // One name on two lines of one table (on one line of each table, as
      // w_c128l1_ of the example, it is none).
      {"a name on two lines of one table", {kSemiWells, 12, "w_c128l1_", "w_c30l1_"}, std::string(kSemiWells) + ":12",
       "well \"w_c30l1_\" is also on line 11 (pumping -0.9 there, -1.5 here); its parameter value file then holds "
       "the name twice, and PEST++ takes one value per name"},
      {"a name on two lines of one table, with one pumping", {kSemiWells, 4, "w_c112l2_", "w_c112l1_"},
       std::string(kSemiWells) + ":4", "well \"w_c112l1_\" is also on line 3 (pumping -2.4 there, -2.4 here)"},
      {"repeated cell and layer", {kDomTable, 14, "", "30,1.0,1"}, std::string(kDomTable) + ":14",
       "cell 30 layer 1 repeats line 2"},
      {"repeated cell and layer, another layer of the cell between", {kDomTable, 14, "", "112,1.0,1"},
       std::string(kDomTable) + ":14", "cell 112 layer 1 repeats line 5"},
      {"use of another case", {kIrrWells, 4, "irrigation", "Irrigation"}, std::string(kIrrWells) + ":4",
       "well \"w_c128l1_\": use \"Irrigation\" differs from \"irrigation\" only in case or white space; only "
       "\"irrigation\" exactly takes the irrigation share map, so this well takes the domestic one"},
      {"use with a space", {kIrrWells, 4, "irrigation", " irrigation"}, std::string(kIrrWells) + ":4",
       "use \" irrigation\" differs from \"irrigation\" only in case or white space"},
      // A next line (U+0085) shows as nothing: spelt out, the two uses differ on screen.
      {"use ending in a next line", {kIrrWells, 4, "irrigation", "irrigation\xC2\x85"}, std::string(kIrrWells) + ":4",
       "use \"irrigation\\u{85}\" differs from \"irrigation\" only in case or white space"},
      {"name with a space before it", {kIrrWells, 4, "w_c128l1_", " w_c128l1_"}, std::string(kIrrWells) + ":4",
       "well \" w_c128l1_\": white space at the start or the end of the name, which a reader of a parameter value "
       "file drops: there the parameter is \"w_c128l1_\", in the tables it is not"},
  };
  const std::string warning = ": warning: ";
  for (const Case& c : cases) {
    TestDir dir;
    copyExample();
    apply(c.change);
    if (c.also.file != nullptr) apply(c.also);
    const Outcome run = runTool({"valley", "3"});
    EXPECT_EQ(run.status, 0) << c.name << ": a run fails: " << run.err;
    writeFile(kIrrigationFile, "old irr\n");
    writeFile(kSemiFile, "old semi\n");
    const Outcome o = runTool({"--check", "valley", "3"});
    EXPECT_EQ(o.status, 0) << c.name << ": " << o.out;
    const std::vector<std::string> lines = linesOf(o.out);
    ASSERT_EQ(lines.size(), c.warnings + 1) << c.name << ":\n" << o.out;
    EXPECT_TRUE(lines[0].starts_with(c.where + warning)) << c.name << ": " << lines[0];
    EXPECT_NE(lines[0].find(c.evidence), std::string::npos) << c.name << ": " << lines[0];
    EXPECT_TRUE(lines.back().ends_with(": 0 errors, " + std::to_string(c.warnings) + (c.warnings == 1 ? " warning" : " warnings")))
        << c.name << ": " << lines.back();

    const Outcome strict = runTool({"--strict", "valley", "3"});
    EXPECT_EQ(strict.status, 1) << c.name;
    const std::string text = lines[0].substr(std::min(lines[0].size(), c.where.size() + warning.size()));
    EXPECT_EQ(strict.err, kErrorPrefix + c.where + ": " + text + " (--strict)\n") << c.name;
    EXPECT_EQ(readFile(kIrrigationFile), "old irr\n") << c.name;
    EXPECT_EQ(readFile(kSemiFile), "old semi\n") << c.name;
  }
}

// White space at the end of a name breaks its share key as well, so its
// well fails; the warning of the name's end is given all the same, for an
// ASCII space and for Unicode's (the ideographic space ends in 0x80).
TEST(Check, AWellNameEndingInWhiteSpaceIsWarnedOf) {
  const struct {
    const char* space;
    const char* shown;
  } spaces[] = {{" ", " "}, {"\xC2\xA0", "\\u{a0}"}, {"\xE3\x80\x80", "\\u{3000}"}};
  for (const auto& [space, shown] : spaces) {
    TestDir dir;
    copyExample();
    apply({kIrrWells, 4, "w_c128l1_", std::string("w_c128l1_") + space});
    const Outcome o = runTool({"--check", "valley", "3"});
    EXPECT_NE(o.out.find(std::string(kIrrWells) + ":4: warning: well \"w_c128l1_" + shown +
                         "\": white space at the start or the end of the name"),
              std::string::npos)
        << o.out;
  }
}

// A character that shows as nothing, or that a terminal acts on, is spelt
// out in a run's failure and in the check's error alike, and never reaches
// the screen as it is.
TEST(Check, InvisibleCharactersAreSpeltOutInFailures) {
  const struct {
    Change change;
    std::string message;
    std::string raw;
  } cases[] = {
      {{kIrrWells, 4, "w_c128l1_", "w_c128l1\xEF\xBB\xBF_"},
       std::string(kIrrWells) + ":4: well \"w_c128l1\\u{feff}_\": the name holds white space between its characters",
       "\xEF\xBB\xBF"},
      {{kArray1, 3, "E+00", "E+0\xC2\x9B"}, std::string(kArray1) + ":3: value 1: Invalid double: \"7.280000E+0\\u{9b}\"",
       "\xC2\x9B"},
  };
  for (const auto& c : cases) {
    const std::string message = runFailureWith(c.change);
    EXPECT_TRUE(message.starts_with(c.message)) << message;
    EXPECT_EQ(message.find(c.raw), std::string::npos) << message;
    TestDir dir;
    copyExample();
    apply(c.change);
    const Outcome check = runTool({"--check", "valley", "3"});
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(check.out.starts_with(message + "\n")) << check.out;
  }
}

// Rows of failing lines hold what converted before the failing field: they
// repeat no cell and layer of another row.
TEST(Check, FailingRowsRepeatNothing) {
  TestDir dir;
  copyExample();
  apply({kDomTable, 14, "", "30,lots,1"});
  apply({kDomTable, 15, "", "30,lots,1"});
  apply({kDomTable, 16, "", "47,1.0,2"});
  const Outcome o = runTool({"--check", "valley", "3"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out.find("warning:"), std::string::npos) << o.out;
  EXPECT_TRUE(o.out.ends_with(": 2 errors, 0 warnings\n")) << o.out;
}

// Where an array could not be read the shares of its tables are not known:
// no multiplier is judged then, not even one that no share could make finite.
TEST(Check, MultipliersOfUnknownSharesAreNotJudged) {
  TestDir dir;
  copyExample();
  fs::remove(kArray3);
  apply({kSemiWells, 11, "-0.9", "-Infinity"});
  const Outcome o = runTool({"--check", "valley", "3"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out.find("warning:"), std::string::npos) << o.out;
  EXPECT_TRUE(o.out.ends_with(": 1 error, 0 warnings\n")) << o.out;
}

// A strict run of inputs without a warning writes what a plain run writes; of
// inputs a plain run fails on, it fails as the plain run does, whatever it
// would refuse besides.
TEST(Check, StrictRunFailsOnlyOnWhatACheckWarnsOf) {
  TestDir dir;
  copyExample();
  ASSERT_EQ(runTool({"valley", "3"}).status, 0);
  const std::string irr = readFile(kIrrigationFile), semi = readFile(kSemiFile);
  fs::remove(kIrrigationFile);
  fs::remove(kSemiFile);
  const Outcome strict = runTool({"--strict", "valley", "3"});
  EXPECT_EQ(strict.status, 0) << strict.err;
  EXPECT_EQ(strict.err, "");
  EXPECT_EQ(readFile(kIrrigationFile), irr);
  EXPECT_EQ(readFile(kSemiFile), semi);

  // A heading of numbers in the first array (refused only when strict) and a
  // failing well line much later in the run's order.
  apply({kArray1, 1, "", "1.0 2.0"});
  apply({kSemiWells, 12, "-1.5", "lots"});
  const Outcome plain = runTool({"valley", "3"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(runTool({"--strict", "valley", "3"}).err, plain.err);

  const Outcome missing = runTool({"--strict", "valley"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, std::string(kErrorPrefix) + "missing argument 2 (NLAYERS)\n"
                         "usage: pumping-multipliers --strict MODEL NLAYERS\n");
}

// A table large enough to be read in pieces side by side: its failing lines
// are told in any order, and each is still left out of the warnings. Around
// every place where a table may be cut (a half, a third, ... of it) lie two
// failing lines whose names differ only in case: the earlier ends a piece,
// the later starts the next, so that it is most often told first.
TEST(Check, FailingLinesOfATableReadInPiecesAreLeftOut) {
  TestDir dir;
  copyExample();
  constexpr std::size_t kRows = 40000;  // about 1.3 MB, every line as long
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::string number = std::to_string(i);
    lines.push_back("w" + std::string(6 - number.size(), '0') + number + "_c30l1_,1,1,1,domestic,-1");
  }
  std::size_t failing = 0;
  for (std::size_t d = 2; d <= 16; ++d) {
    for (std::size_t j = 1; j < d; ++j) {
      const std::size_t at = kRows * j / d;
      const std::string pair = std::to_string(j) + "of" + std::to_string(d);
      if (lines[at - 1].starts_with("w0")) lines[at - 1] = "W" + pair + "_c30l1_,x,1,1,domestic,-1";
      if (lines[at + 1].starts_with("w0")) lines[at + 1] = "w" + pair + "_c30l1_,x,1,1,domestic,-1";
    }
  }
  std::string wells = "name,row,col,depth,use,pumping\n";
  for (const std::string& line : lines) {
    wells += line + "\n";
    failing += line.find(",x,") != std::string::npos;
  }
  writeFile(kSemiWells, wells);
  for (int round = 0; round < 3; ++round) {
    const Outcome o = runTool({"--check", "valley", "3"});
    EXPECT_EQ(o.out.find("only in upper and lower case"), std::string::npos) << o.out;
    const std::vector<std::string> out = linesOf(o.out);
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(out.back().ends_with(", " + std::to_string(dataRows(kIrrWells) + kRows - failing) + " wells: " +
                                     std::to_string(failing) + " errors, 0 warnings"))
        << out.back();
  }
}

// A row of a layer past NLAYERS whose array exists: NLAYERS is most likely
// too small, and the run and the check say so; without that array, nothing
// is guessed.
TEST(Check, ALayerPastNLayersWhoseArrayExists) {
  TestDir dir;
  copyExample();
  const std::string loaded = ":3: layer number 3: Index out of range: 2 conductivity arrays are loaded";
  const Outcome run = runTool({"valley", "2"});
  EXPECT_EQ(run.err, kErrorPrefix + std::string(kIrrTable) + loaded + ": mf6-valley-hk3.ref exists: is NLAYERS 3?\n");
  const Outcome check = runTool({"--check", "valley", "2"});
  EXPECT_TRUE(check.out.starts_with(std::string(kIrrTable) + loaded + ": mf6-valley-hk3.ref exists: is NLAYERS 3?\n"))
      << check.out;
  fs::remove(kArray3);
  EXPECT_EQ(runTool({"valley", "2"}).err, kErrorPrefix + std::string(kIrrTable) + loaded + "\n");
}

// Of the arrays past NLAYERS, every one that exists up to the first missing
// is named in the one hint, so one correction of NLAYERS suffices; after 1024
// of them the looking stops.
TEST(Check, SeveralLayersPastNLayersWhoseArraysExist) {
  const std::string loaded = std::string(kIrrTable) + ":3: layer number 3: Index out of range: 2 conductivity arrays are loaded";
  const struct {
    int from;
    int to;     // arrays of layers from..to are added to the example's three
    int after;  // and one more after a gap, where not 0
    std::string hint;
  } cases[] = {
      {4, 4, 0, ": mf6-valley-hk3.ref ... mf6-valley-hk4.ref exist: is NLAYERS 4?"},
      {4, 7, 0, ": mf6-valley-hk3.ref ... mf6-valley-hk7.ref exist: is NLAYERS 7?"},
      {4, 5, 7, ": mf6-valley-hk3.ref ... mf6-valley-hk5.ref exist: is NLAYERS 5?"},
      {4, 1025, 0, ": mf6-valley-hk3.ref ... mf6-valley-hk1025.ref exist: is NLAYERS 1025?"},
      {4, 1027, 0, ": mf6-valley-hk3.ref ... mf6-valley-hk1026.ref exist: is NLAYERS 1026 or more?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    TestDir dir;
    copyExample();
    for (int layer = c.from; layer <= c.to; ++layer) fs::copy_file(kArray3, "mf6-valley-hk" + std::to_string(layer) + ".ref");
    if (c.after != 0) fs::copy_file(kArray3, "mf6-valley-hk" + std::to_string(c.after) + ".ref");
    const Outcome run = runTool({"valley", "2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kErrorPrefix + loaded + c.hint + "\n");
    const Outcome check = runTool({"--check", "valley", "2"});
    EXPECT_TRUE(check.out.starts_with(loaded + c.hint + "\n")) << check.out;
  }
}

// A heading heard of once the file is read still comes first.
// The check stops looking for arrays after ten that could not be read, and
// says where; ten of them at the last layer leave nothing unlooked at.
TEST(Check, TenUnreadableArraysEndTheLookingForMore) {
  TestDir dir;
  copyExample();
  for (const std::int64_t layers : {13, 25}) {
    SCOPED_TRACE(layers);
    const Outcome o = runTool({"--check", "valley", std::to_string(layers)});
    EXPECT_EQ(o.status, 1);
    std::vector<std::string> expected;
    for (int layer = 4; layer <= 13; ++layer) {
      expected.push_back("Cannot open file: mf6-valley-hk" + std::to_string(layer) + ".ref: No such file or directory");
    }
    if (layers > 13) {
      expected.push_back("pumping-multipliers: check: layers 14 to " + std::to_string(layers) +
                         " not looked at after 10 arrays that could not be read");
    }
    std::vector<std::string> lines = linesOf(o.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(": 10 errors, 0 warnings")) << lines.back();
    lines.pop_back();
    std::erase_if(lines, [](const std::string& line) { return line.find(": positions of ") != std::string::npos; });
    EXPECT_EQ(joined(lines), joined(expected));
  }
}

// A cell's total warns exactly when it is zero: a tiny one is still a total.
TEST(Check, OnlyATotalOfZeroIsWarnedOf) {
  const struct {
    std::string factor;
    bool warned;
  } cases[] = {{"0.0", true}, {"-0.0", true}, {"1e-300", false}, {"-1e-300", false}};
  for (const auto& c : cases) {
    // Alone, and beside a line of the table that fails: the rows that read
    // still have their totals.
    for (const bool failingLine : {false, true}) {
      TestDir dir;
      copyExample();
      apply({kDomTable, 2, "30,1.0,1", "30," + c.factor + ",1"});
      if (failingLine) apply({kDomTable, 5, "", "x,1.0,1"});
      const Outcome o = runTool({"--check", "valley", "3"});
      EXPECT_EQ(o.status, failingLine ? 1 : 0) << o.out;
      EXPECT_EQ(o.out.find(std::string(kDomTable) + ":2: warning: cell 30: ") != std::string::npos, c.warned)
          << c.factor << ":\n" << o.out;
    }
  }
}

// An output that a run could not replace is an error of the check, with the
// run's own message, after those of the inputs: a check that passes promises
// a run that succeeds. Nothing is made or left behind by the looking.
TEST(Check, AnOutputThatCannotBeReplacedIsAnError) {
  const std::string irr = std::string("Cannot open file: ") + kIrrigationFile;
  const std::string semi = std::string("Cannot open file: ") + kSemiFile;
  const std::string noNewFile = ": Permission denied (no new file can be made in its directory, which replacing the "
                                "file needs)";
  const struct {
    const char* name;
    std::vector<const char*> directories;  // outputs whose place a directory takes
    bool readOnlyFile = false;             // the semi output exists and may not be written
    bool readOnlyDirectory = false;
    std::vector<std::string> errors;       // as a user other than root sees them
    bool linkToItself = false;             // the irr output a symbolic link to itself
  } cases[] = {
      {"irr a directory", {kIrrigationFile}, false, false, {irr + ": Is a directory"}},
      {"semi a directory", {kSemiFile}, false, false, {semi + ": Is a directory"}},
      {"both directories", {kIrrigationFile, kSemiFile}, false, false,
       {irr + ": Is a directory", semi + ": Is a directory"}},
#ifndef _WIN32
      {"semi read-only", {}, true, false, {semi + ": Permission denied"}},
      {"directory read-only", {}, false, true, {irr + noNewFile, semi + noNewFile}},
      {"irr a link to itself", {}, false, false, {irr + ": Too many levels of symbolic links"}, true},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    copyExample();
    apply({kIrrWells, 3, "w_c66l3_", "w_c66l3_ x"});  // an error of an input comes first
    for (const char* output : c.directories) fs::create_directory(output);
    if (c.linkToItself) fs::create_symlink(kIrrigationFile, kIrrigationFile);
    if (c.readOnlyFile) {
      writeFile(kSemiFile, "old semi\n");
      fs::permissions(kSemiFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    if (c.readOnlyDirectory) fs::permissions(".", fs::perms::owner_write | fs::perms::group_write |
                                                      fs::perms::others_write, fs::perm_options::remove);
    const auto before = snapshot();
    const Outcome check = runTool({"--check", "valley", "3"});
    const auto after = snapshot();
    fs::permissions(".", fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(after, before);
    // Root may write where the permissions say no, and a run as root does:
    // its check then finds nothing in the way.
#ifndef _WIN32
    const bool granted = (c.readOnlyFile || c.readOnlyDirectory) && ::geteuid() == 0;
#else
    const bool granted = false;
#endif
    std::vector<std::string> expected = {std::string(kIrrWells) +
                                         ":3: well \"w_c66l3_ x\": the name holds white space between its characters"};
    if (!granted) expected.insert(expected.end(), c.errors.begin(), c.errors.end());
    std::vector<std::string> lines = linesOf(check.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(check.status, 1);
    const std::string errors = std::to_string(expected.size()) + (expected.size() == 1 ? " error" : " errors");
    EXPECT_TRUE(lines.back().ends_with(": " + errors + ", 0 warnings")) << check.out;
    lines.pop_back();
    ASSERT_EQ(lines.size(), expected.size()) << check.out;
    EXPECT_TRUE(lines[0].starts_with(expected[0])) << lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]);

    // With the input put right, a run fails with the first, and the check
    // with that one alone, or both pass.
    apply({kIrrWells, 3, "w_c66l3_ x", "w_c66l3_"});
    if (c.readOnlyDirectory) fs::permissions(".", fs::perms::owner_write | fs::perms::group_write |
                                                      fs::perms::others_write, fs::perm_options::remove);
    const Outcome clean = runTool({"--check", "valley", "3"});
    const Outcome run = runTool({"valley", "3"});
    fs::permissions(".", fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(clean.status, granted ? 0 : 1) << clean.out;
    EXPECT_EQ(run.status, granted ? 0 : 1) << run.err;
    if (!granted) {
      EXPECT_TRUE(clean.out.starts_with(c.errors[0] + "\n")) << clean.out;
      EXPECT_EQ(run.err, kErrorPrefix + c.errors[0] + "\n");
    }
  }
}

// Names are compared with every ASCII letter folded, and nothing else: the
// characters that differ from a letter's other case by the same bit (such
// as "@" and "`") are other characters.
TEST(Check, NamesDifferingOnlyInTheCaseOfAnyLetter) {
  TestDir dir;
  copyExample();
  // A failing line first: the names after it are compared all the same.
  std::string wells = "name,row,col,depth,use,pumping\nbad_c30l1_,x,1,1,domestic,-1\n";
  for (char upper = 'A'; upper <= 'Z'; ++upper) {
    for (const char first : {upper, static_cast<char>(upper - 'A' + 'a')}) {
      wells += std::string(1, first) + "_c30l1_,1,1,1,domestic,-1\n";
    }
  }
  for (const char* pair : {"@`", "[{", "\\|", "]}", "^~"}) {
    for (int i = 0; i < 2; ++i) wells += std::string(1, pair[i]) + "_c30l1_,1,1,1,domestic,-1\n";
  }
  writeFile(kSemiWells, wells);
  const Outcome o = runTool({"--check", "valley", "3"});
  const std::vector<std::string> lines = linesOf(o.out);
  ASSERT_FALSE(lines.empty());
  // The lower-case "c" starts the share key of its name too early.
  EXPECT_TRUE(lines.back().ends_with(": 2 errors, 26 warnings")) << o.out;
  EXPECT_NE(o.out.find(std::string(kSemiWells) + ":4: warning: well \"a_c30l1_\" differs from well \"A_c30l1_\" (" +
                       kSemiWells + ":3) only in upper and lower case"),
            std::string::npos)
      << o.out;
}

TEST(Check, AHeadingWarningComesBeforeTheErrorsOfLaterLines) {
  const Change badRow{kIrrTable, 4, "1.0", "one"};
  const std::string runFailure = runFailureWith(badRow);
  for (const Change& heading : {Change{kIrrTable, 1, "", "66,1.0,3"}, Change{kArray2, 1, "", "  1.5"}}) {
    TestDir dir;
    copyExample();
    apply(heading);
    apply(badRow);
    if (heading.file == kArray2) apply({kArray2, 3, "E-02", "E-0x"});
    const Outcome o = runTool({"--check", "valley", "3"});
    EXPECT_EQ(o.status, 1);
    const std::vector<std::string> lines = linesOf(o.out);
    ASSERT_GE(lines.size(), 3u) << o.out;
    EXPECT_TRUE(lines[0].starts_with(std::string(heading.file) + ":1: warning: ")) << o.out;
    if (heading.file == kArray2) {
      EXPECT_TRUE(lines[1].starts_with(std::string(kArray2) + ":3: value 1: ")) << o.out;
    } else {
      EXPECT_EQ(lines[1], runFailure);
    }
  }
}

TEST(Check, NeverWritesOrReplacesAnOutputFile) {
  for (const bool faulty : {false, true}) {
    TestDir dir;
    copyExample();
    if (faulty) apply({kDomTable, 14, "", "301,1.0,2"});
    writeFile(kIrrigationFile, "old\n");
    const auto before = snapshot();
    const Outcome o = runTool({"--check", "valley", "3"});
    EXPECT_EQ(o.status, faulty ? 1 : 0) << o.out;
    EXPECT_EQ(snapshot(), before) << (faulty ? "faulty" : "clean");
    EXPECT_FALSE(fs::exists(kSemiFile));
  }
}

// Unusable arguments: the run's message, the check's usage, status 2.
TEST(Check, UnusableArgumentsExitWithTwo) {
  struct Case {
    std::vector<std::string> check;
    std::vector<std::string> run;  // a run with the same fault
  };
  const std::vector<Case> cases = {
      {{"--check"}, {}},
      {{"--check", "valley"}, {"valley"}},
      {{"--check", "valley", "2.0"}, {"valley", "2.0"}},
      {{"--check", "valley", ""}, {"valley", ""}},
      {{"--check", "valley", "99999999999999999999"}, {"valley", "99999999999999999999"}},
  };
  for (const Case& c : cases) {
    TestDir dir;
    const Outcome run = runTool(c.run);
    const std::string firstLine = run.err.substr(0, run.err.find('\n') + 1);
    const Outcome o = runTool(c.check);
    EXPECT_EQ(o.status, 2) << firstLine;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, firstLine + "usage: pumping-multipliers --check MODEL NLAYERS\n");
    EXPECT_TRUE(fs::is_empty(fs::current_path()));
  }
}

TEST(Check, TheHelpTellsOfIt) {
  TestDir dir;
  const Outcome help = runTool({"--help"});
  EXPECT_NE(help.out.find("pumping-multipliers --check MODEL NLAYERS"), std::string::npos) << help.out;
}

}  // namespace
