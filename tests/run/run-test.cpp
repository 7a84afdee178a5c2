// End-to-end runs of the built binary in a fresh directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "model-fixture.h"
#include "run/run-tool.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

// Two layers of four cells; cell 2 is split 1:3 between the layers.
const ModelInputs kFourCells = {
    "INTERNAL 1.0 (FREE) -1 hk layer 1\n  1.000000E+01  1.000000E+00\n  2.000000E+00  4.000000E+00\n",
    "hk layer 2\r\n   3.000000E+00   3.000000E+00   3.000000E+00   1.000000E+00\r\n",
    "cell,factor,layer\n2,1.0,1\n2,1.0,2\n4,1,1\n",
    "cell,factor,layer\n3,0.5,1\n3,0,2\n",
    "name,row,col,depth,use,pumping\nw_c2l1_,1,2,30,irrigation,-100\nw_c2l2_,1,2,30,irrigation,-100\n"
    "d_c3l1_,1,3,5,domestic,-2.5\n",
    "name,row,col,depth,use,pumping\ns_c4l1x,2,2,10,irrigation,-0.123456785\ns_c3l2x,1,3,5,stock,-7\n",
};

// The expected figures follow from kFourCells, whose array values run in cell order from 1 after
// the header line. Cell 2 has conductivity 1 in layer 1 and 3 in layer 2, both at factor 1.0, so
// its shares are 1/4 and 3/4, and a pumping of -100 becomes -25.0 and -75.0.
TEST(Run, WholeJob) {
  TestDir dir;
  writeModel("valley", kFourCells);
  // Arguments after NLAYERS must be accepted and have no effect.
  const Outcome o = runTool({"valley", "2", "ignored", "arguments"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  // The domestic well uses the other share map: cell 3 weighs 0.5 * 2 = 1 in layer 1 and 0 * 3 = 0
  // in layer 2, so layer 1 keeps the whole -2.5.
  EXPECT_EQ(readFile(kIrrigationFile), "single point\nw_c2l1_ -25.0 1.0 0.0\nw_c2l2_ -75.0 1.0 0.0\nd_c3l1_ -2.5 1.0 0.0\n");
  // Cell 4 is allocated to layer 1 alone, so its share is 1 and only rounding changes the figure.
  // The stock well takes the domestic share of layer 2, which is 0, and -7 * 0 must print without
  // the sign of a floating-point negative zero.
  EXPECT_EQ(readFile(kSemiFile), "single point\ns_c4l1x -0.12345679 1.0 0.0\ns_c3l2x 0.0 1.0 0.0\n");
}

TEST(Run, ModelNameIsUsedUnchanged) {
  TestDir dir;
  // The name may be empty, hold a blank or hold UTF-8 bytes beyond ASCII.
  for (const std::string model : {"", "my model", "Tal\xC3\xBC" "ngen"}) {
    writeModel(model, kFourCells);
    // Blanks around the layer count and a leading plus sign are accepted.
    const Outcome o = runTool({model, " +2 "});
    EXPECT_EQ(o.status, 0) << model << ": " << o.err;
    EXPECT_EQ(readFile(kSemiFile), "single point\ns_c4l1x -0.12345679 1.0 0.0\ns_c3l2x 0.0 1.0 0.0\n");
  }
}

TEST(Run, CommandLineFailuresTouchNoFile) {
  TestDir dir;
  writeModel("valley", kFourCells);
  // Only one output exists beforehand, so the checks after the loop show both that an old file is
  // kept and that a new one is not created.
  writeFile(kIrrigationFile, "old\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A missing argument brings the usage line as well; an unreadable NLAYERS brings only its own
  // error. Twenty nines exceed the largest signed 64-bit integer, 9223372036854775807, and are
  // reported as too large, not as malformed.
  const Case cases[] = {
      {{}, "pumping-multipliers: error: missing argument 1 (MODEL)\nusage: pumping-multipliers MODEL NLAYERS\n"},
      {{"valley"}, "pumping-multipliers: error: missing argument 2 (NLAYERS)\nusage: pumping-multipliers MODEL NLAYERS\n"},
      {{"valley", "2.0"}, "pumping-multipliers: error: argument 2 (NLAYERS): Invalid radix-10 number: \"2.0\"\n"},
      {{"valley", ""}, "pumping-multipliers: error: argument 2 (NLAYERS): Invalid number: \"\"\n"},
      {{"valley", "two"}, "pumping-multipliers: error: argument 2 (NLAYERS): Invalid radix-10 number: \"two\"\n"},
      {{"valley", "99999999999999999999"},
       "pumping-multipliers: error: argument 2 (NLAYERS): Positive input exceeds the limit of integer: \"99999999999999999999\"\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = runTool(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
  EXPECT_EQ(readFile(kIrrigationFile), "old\n");
  EXPECT_FALSE(fs::exists(kSemiFile));
}

TEST(Run, LayerCounts) {
  TestDir dir;
  writeModel("valley", kFourCells);
  struct Case {
    std::string count;
    std::string err;
  };
  const Case cases[] = {
      // Too few layers: the first allocation row names a layer never loaded.
      // The array of the layer after NLAYERS exists: the report asks whether NLAYERS is that.
      {"1", "input-quenrith-rep_well_irr-valley.csv:3: layer number 2: Index out of range: 1 conductivity arrays are loaded: "
            "mf6-valley-hk2.ref exists: is NLAYERS 2?"},
      // The arrays of several layers after it exist: all are named, and the last.
      {"0", "input-quenrith-rep_well_irr-valley.csv:2: layer number 1: Index out of range: 0 conductivity arrays are loaded: "
            "mf6-valley-hk1.ref ... mf6-valley-hk2.ref exist: is NLAYERS 2?"},
      {"-5", "input-quenrith-rep_well_irr-valley.csv:2: layer number 1: Index out of range: 0 conductivity arrays are loaded"},
      {"3", "Cannot open file: mf6-valley-hk3.ref: No such file or directory"},
      {"9223372036854775807", "Cannot open file: mf6-valley-hk3.ref: No such file or directory"},
      {"0x2", ""},
  };
  for (const Case& c : cases) {
    const Outcome o = runTool({"valley", c.count});
    EXPECT_EQ(o.err, c.err.empty() ? "" : "pumping-multipliers: error: " + c.err + "\n") << c.count;
    EXPECT_EQ(o.status, c.err.empty() ? 0 : 1) << c.count;
  }
}

// More layers than a machine has cores are read a batch at a time: every
// layer's values stay its own, and of several failing arrays, whichever
// batch each falls in, the lowest layer's failure is the run's.
TEST(Run, ManyLayersAreReadInBatchesAndTheLowestFailureWins) {
  TestDir dir;
  writeModel("valley", kFourCells);
  // No allocation row names a layer above 2, so the two-layer outputs are also what seventy layers
  // must give; a value that strayed into cell 2 of either layer would change the shares.
  const Outputs twoLayers = cleanRunOutputs({"valley", "2"});
  constexpr int kLayers = 70;
  for (int layer = 3; layer <= kLayers; ++layer) {
    writeFile("mf6-valley-hk" + std::to_string(layer) + ".ref", "layer\n" + std::to_string(layer) + "  0.5\n");
  }
  const Outcome all = runTool({"valley", std::to_string(kLayers)});
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(readOutputs(), twoLayers);
  const auto failure = [](const std::string& layers) { return runTool({"valley", layers}).err; };
  const std::string prefix = "pumping-multipliers: error: ";
  EXPECT_EQ(failure("9223372036854775807"), prefix + "Cannot open file: mf6-valley-hk71.ref: No such file or directory\n");
  // A bad value in 66, a missing 68 and an empty 69: the report must name 66, whichever fault is
  // noticed first.
  writeFile("mf6-valley-hk66.ref", "layer\n1.0  x\n");
  writeFile("mf6-valley-hk69.ref", "");
  fs::remove("mf6-valley-hk68.ref");
  EXPECT_EQ(failure(std::to_string(kLayers)), prefix + "mf6-valley-hk66.ref:2: value 2: Invalid double: \"x\"\n");
  // Layer 3 now outranks the faults still in place. The offset counts from 0 over the whole file:
  // the header and its line feed fill bytes 0 to 5.
  writeFile("mf6-valley-hk3.ref", "layer\n\xFF\n");
  EXPECT_EQ(failure(std::to_string(kLayers)),
            prefix + "mf6-valley-hk3.ref:2: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte "
                     "offset 6\n");
}

TEST(Run, FailuresFollowTheRunSequence) {
  TestDir dir;
  struct Case {
    std::string file;
    std::string content;
    std::string err;
  };
  const Case cases[] = {
      // A bad byte in layer 2 is found although layer 1 is fine.
      {"mf6-valley-hk2.ref", "h\n1.0\n\xFF\n",
       "mf6-valley-hk2.ref:3: Failed to decode data using encoding 'utf-8': invalid byte 0xFF at byte offset 6"},
      {"mf6-valley-hk2.ref", "h\n1.0  2.0  3.0  1.0 2.0\n", "mf6-valley-hk2.ref:2: value 4: Invalid double: \"1.0 2.0\": numbers separated by one space; values are separated by two or three spaces"},
      // The domestic map is built after the irrigation map, before any well table is read.
      {"input-quenrith-rep_well_dom-valley.csv", "h\n3,0.5,9\n",
       "input-quenrith-rep_well_dom-valley.csv:2: layer number 9: Index out of range: 2 conductivity arrays are loaded"},
      // Both well tables are read before any line is built.
      {"input-quenrith-semi-valley.csv", "h\nw,1,2\n", "input-quenrith-semi-valley.csv:2: line has 3 fields; field 4 (third integer) is missing"},
      {"input-quenrith-semi-valley.csv", "h\ns_c12l3_,1,2,3,domestic,1\n",
       "input-quenrith-semi-valley.csv:2: well \"s_c12l3_\": share key \"c12l3\" is not in the domestic share map "
       "(input-quenrith-rep_well_dom-valley.csv)"},
  };
  for (const Case& c : cases) {
    // Rewriting the model undoes the previous case, so each run meets just one faulty file. The
    // old outputs must survive even a fault in the last table.
    writeModel("valley", kFourCells);
    writeOldOutputs();
    writeFile(c.file, c.content);
    const Outcome o = runTool({"valley", "2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "pumping-multipliers: error: " + c.err + "\n");
    EXPECT_EQ(readOutputs(), kOldOutputs);
  }
}

// The tool reads the allocation tables while it reads the arrays; of several
// faults it still reports the one a run one step at a time meets first.
TEST(Run, TheFirstOfSeveralFailuresInRunOrder) {
  TestDir dir;
  const std::string irr = "input-quenrith-rep_well_irr-valley.csv";
  const std::string dom = "input-quenrith-rep_well_dom-valley.csv";
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string err;
  };
  const Case cases[] = {
      {{{"mf6-valley-hk2.ref", "h\n1.0  x\n"}, {irr, "h\n1,y,1\n"}, {dom, "h\nz,1,1\n"}},
       "mf6-valley-hk2.ref:2: value 2: Invalid double: \"x\""},
      {{{irr, "h\n2,1.0,1\n99,1,1\n"}, {dom, "h\nz,1,1\n"}},
       irr + ":3: cell number 99: Index out of range: the conductivity array of layer 1 has 4 values"},
      {{{irr, "h\n2,1.0,1\n5,1,2\n3,1,9\n"}},
       irr + ":3: cell number 5: Index out of range: the conductivity array of layer 2 has 4 values"},
      {{{irr, "h\n2,1.0,1\n3,1,0\n5,1,2\n"}},
       irr + ":3: layer number 0: Index out of range: 2 conductivity arrays are loaded"},
      {{{irr, "h\n2,1.0,1\n0,1,2\n"}},
       irr + ":3: cell number 0: Index out of range: the conductivity array of layer 2 has 4 values"},
      {{{irr, "h\n2,1.0,1\n5,1,2\n4,1,1\n4,1,x\n"}},
       irr + ":5: field 3 (layer number): Invalid radix-10 number: \"x\""},
      {{{dom, "h\n3,0.5,1\n3,1,7\n"}, {"input-quenrith-semi-valley.csv", "h\nw,1,2\n"}},
       dom + ":3: layer number 7: Index out of range: 2 conductivity arrays are loaded"},
  };
  for (const Case& c : cases) {
    writeModel("valley", kFourCells);
    for (const auto& [file, content] : c.files) writeFile(file, content);
    const Outcome o = runTool({"valley", "2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "pumping-multipliers: error: " + c.err + "\n");
  }
}

}  // namespace
