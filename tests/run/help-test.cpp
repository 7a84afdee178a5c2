// --help, -h and --version as the only argument, the usage failures around
// them, option-like model names, and line endings, all through the built
// binary.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model-fixture.h"
#include "run/run-tool.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

// This looks at the process's working directory, so a test needs its own TestDir in place before
// calling it.
bool directoryIsEmpty() { return fs::is_empty(fs::current_path()); }

// Shared by the help test, where this line opens standard output, and the failure test, where it
// ends standard error.
constexpr const char* kUsage = "usage: pumping-multipliers MODEL NLAYERS\n";

// Two layers of two cells. Cell 1 splits 2 : 6 (irrigation table), cell 2
// splits 6 : 2 x 0.5 (domestic table). Every line ends with eol.
ModelInputs twoCells(const std::string& eol = "\n") {
  // The parameter type is spelled out because a braced list cannot be deduced for an auto
  // parameter. The last line gets its eol too.
  const auto lines = [&eol](std::initializer_list<const char*> items) {
    std::string text;
    for (const char* item : items) text += std::string(item) + eol;
    return text;
  };
  // Layer 1 puts both cells on one line and layer 2 puts one on each, so both layouts of the array
  // are exercised.
  return {lines({"hk layer 1", "  2.0  6.0"}),
          lines({"hk layer 2", "   6.0", "   2.0"}),
          lines({"cell,factor,layer", "1,1.0,1", "1,1.0,2"}),
          lines({"cell,factor,layer", "2,1.0,1", "2,0.5,2"}),
          lines({"name,row,col,depth,use,pumping", "w_c1l1_,1,1,20,irrigation,-8", "w_c1l2_,1,1,20,irrigation,-8"}),
          lines({"name,row,col,depth,use,pumping", "d_c2l1_,1,2,9,domestic,-7", "d_c2l2_,1,2,9,stock,-7"})};
}

const Outputs kExpected{"single point\nw_c1l1_ -2.0 1.0 0.0\nw_c1l2_ -6.0 1.0 0.0\n",
                        "single point\nd_c2l1_ -6.0 1.0 0.0\nd_c2l2_ -1.0 1.0 0.0\n"};

TEST(Help, HelpAndVersionAloneGoToStandardOutput) {
  TestDir dir;
  const Outcome help = runTool({"--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with(kUsage)) << help.out;
  for (const char* name : {"mf6-MODEL-hkL.ref", "input-quenrith-rep_well_irr-MODEL.csv",
                           "input-quenrith-rep_well_dom-MODEL.csv", "input-quenrith-irr-MODEL.csv",
                           "input-quenrith-semi-MODEL.csv", kIrrigationFile, kSemiFile, "Exit status"}) {
    EXPECT_NE(help.out.find(name), std::string::npos) << "the help does not mention " << name;
  }

  const Outcome shortHelp = runTool({"-h"});
  EXPECT_EQ(shortHelp.status, 0) << shortHelp.err;
  EXPECT_EQ(shortHelp.out, help.out);
  EXPECT_EQ(shortHelp.err, "");

  const Outcome version = runTool({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  // Starting from a std::string makes + a concatenation; two string literals cannot be added.
  EXPECT_EQ(version.out, std::string("pumping-multipliers ") + PM_VERSION + "\n");
  EXPECT_EQ(version.err, "");

  // All three runs share one directory, so this single check covers them all.
  EXPECT_TRUE(directoryIsEmpty()) << "an information request touched the directory";
}

TEST(Help, OtherSingleArgumentsAndNoneStillFailWithTheUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* missing;
  };
  // Near misses of the options: wrong case, a trailing space, two options in one argument. Each is
  // taken as a model name, so the complaint is about argument 2. An empty string still counts as
  // argument 1, unlike the empty list.
  const std::vector<Case> cases = {
      {{}, "missing argument 1 (MODEL)"},
      {{"--helpx"}, "missing argument 2 (NLAYERS)"},
      {{"-H"}, "missing argument 2 (NLAYERS)"},
      {{"help"}, "missing argument 2 (NLAYERS)"},
      {{"--Version"}, "missing argument 2 (NLAYERS)"},
      {{"-v"}, "missing argument 2 (NLAYERS)"},
      {{"--help "}, "missing argument 2 (NLAYERS)"},
      {{"--version --help"}, "missing argument 2 (NLAYERS)"},
      {{""}, "missing argument 2 (NLAYERS)"},
  };
  for (const Case& c : cases) {
    // The empty list has to be tested first, since args[0] does not exist there.
    const std::string label = c.args.empty() ? "no arguments" : "\"" + c.args[0] + "\"";
    TestDir dir;
    const Outcome o = runTool(c.args);
    EXPECT_EQ(o.status, 1) << label;
    EXPECT_EQ(o.out, "") << label;
    EXPECT_EQ(o.err, std::string("pumping-multipliers: error: ") + c.missing + "\n" + kUsage) << label;
    EXPECT_TRUE(directoryIsEmpty()) << label;
  }
}

TEST(Help, WithTwoOrMoreArgumentsTheFirstIsTheModelName) {
  // The last two runs put an option after NLAYERS, where it changes nothing: the run must still
  // succeed silently with the usual files.
  const std::vector<std::vector<std::string>> runs = {
      {"--help", "2"}, {"-h", "2"}, {"--version", "2"}, {"--help", "2", "--version"}, {"valley", "2", "--help"}};
  for (const auto& args : runs) {
    const std::string label = args[0] + " " + args[1] + (args.size() > 2 ? " " + args[2] : "");
    TestDir dir;
    writeModel(args[0], twoCells());
    const Outcome o = runTool(args);
    EXPECT_EQ(o.status, 0) << label << ": " << o.err;
    EXPECT_EQ(o.out, "") << label;
    EXPECT_EQ(o.err, "") << label;
    EXPECT_EQ(readOutputs(), kExpected) << label;
  }

  // Without the model's files an option-like name fails like any other.
  TestDir dir;
  // The file name shows how the argument was used: "mf6-" + "--version" + "-hk1.ref".
  const Outcome o = runTool({"--version", "1"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("mf6---version-hk1.ref"), std::string::npos) << o.err;
}

TEST(Help, AnyInputLineEndGivesTheSameLineFeedOnlyFiles) {
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    // For "\r" alone, eol[1] is the terminating null, so the label falls through to CR.
    const std::string label = eol[0] == '\n' ? "LF" : eol[1] == '\n' ? "CR LF" : "CR";
    TestDir dir;
    writeModel("valley", twoCells(eol));
    const Outcome o = runTool({"valley", "2"});
    EXPECT_EQ(o.status, 0) << label << ": " << o.err;
    // The expected text holds bare line feeds, so a carriage return carried over from the input
    // would fail here.
    EXPECT_EQ(readOutputs(), kExpected) << label;
  }
}

TEST(Help, AFailedWriteOfTheHelpIsAFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "needs /dev/full, a device that refuses every write";
#else
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  TestDir dir;
  // The second argument sends the tool's standard output to the device, so only the status and
  // standard error are left to check.
  const Outcome o = runTool({"--help"}, "/dev/full");
  EXPECT_EQ(o.status, 1);
  // Only the start is compared, leaving the reason after the colon open.
  EXPECT_TRUE(o.err.starts_with("pumping-multipliers: error: Cannot write to standard output: ")) << o.err;
#endif
}

}  // namespace

namespace {

// --fill through the binary: by default the two multiplier files of the
// working directory, silent on success; a failure or a missing argument
// reported on standard error, the output left as it was.
TEST(Help, FillTakesTheMultiplierFilesByDefault) {
  TestDir dir;
  writeModel("m", twoCells());
  // An ASSERT, because the fill below reads the files this run writes.
  ASSERT_EQ(runTool({"m", "2"}).status, 0);
  // The header names ~ as the field marker. The second name is in mixed case and must still match
  // d_c2l2_.
  writeFile("wel.tpl", "ptf ~\n 1 1 1 ~ w_c1l1_  ~\n 2 1 2 ~ d_C2L2_  ~\n");
  const Outcome filled = runTool({"--fill", "wel.tpl", "wel.wel"});
  EXPECT_EQ(filled.status, 0) << filled.err;
  EXPECT_EQ(filled.out + filled.err, "");
  // A value is right-aligned over the whole field, markers included: "~ w_c1l1_  ~" is 12
  // characters, so -2.0 gets 8 blanks before it.
  EXPECT_EQ(readFile("wel.wel"), " 1 1 1         -2.0\n 2 1 2         -1.0\n");

  // A PARFILE replaces the default files: w_c1l1_ becomes 4.5 although the irrigation file still
  // says -2.0.
  writeFile("one.par", "single point\nw_c1l1_ 4.5 1.0 0.0\nd_c2l2_ 0.25 1.0 0.0\n");
  EXPECT_EQ(runTool({"--fill", "wel.tpl", "wel.wel", "one.par"}).status, 0);
  EXPECT_EQ(readFile("wel.wel"), " 1 1 1          4.5\n 2 1 2         0.25\n");

  writeFile("wel.tpl", "ptf ~\n~x~\n");
  const Outcome unknown = runTool({"--fill", "wel.tpl", "wel.wel"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "pumping-multipliers: error: wel.tpl:2: parameter \"x\" of the field \"~x~\" is in no "
                         "parameter value file read\n");
  // Still the result of the previous fill, so the failed one did not truncate or replace the
  // output.
  EXPECT_EQ(readFile("wel.wel"), " 1 1 1          4.5\n 2 1 2         0.25\n");

#ifndef _WIN32
  // A write that fails is told in the user's words.
  if (fs::exists("/dev/full")) {
    // w_c1l1_ is in one.par, so the lookup succeeds and the write is what fails.
    writeFile("full.tpl", "ptf ~\n~ w_c1l1_ ~\n");
    const Outcome full = runTool({"--fill", "full.tpl", "/dev/full", "one.par"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "pumping-multipliers: error: /dev/full: cannot write: No space left on device\n");
  }
#endif

  const Outcome missing = runTool({"--fill", "wel.tpl"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "pumping-multipliers: error: missing argument 2 (OUTPUT)\n"
                         "usage: pumping-multipliers --fill TEMPLATE OUTPUT [PARFILE...]\n");
}

// --fill with its default files on the example model, whose well table
// names two wells alike: a template that holds only other names fills; one
// that holds the name fails, naming both places, until one file is passed.
TEST(Help, FillOnTheExampleModel) {
  TestDir dir;
  // Working on a copy keeps the tool's outputs out of the example directory. copy_file throws on a
  // subdirectory, so that directory must stay flat.
  for (const auto& entry : fs::directory_iterator(PM_EXAMPLE_DIR)) {
    fs::copy_file(entry.path(), fs::current_path() / entry.path().filename());
  }
  ASSERT_EQ(runTool({"valley", "3"}).status, 0);
  // The clash over w_c128l1_ is in the default files here too, but does not matter until a field
  // asks for that name. The field is 11 wide, so 0.0 gets 8 blanks.
  writeFile("t.tpl", "ptf ~\nwel ~w_c66l2_ ~ x\n");
  const Outcome filled = runTool({"--fill", "t.tpl", "t.out"});
  EXPECT_EQ(filled.status, 0) << filled.err;
  EXPECT_EQ(readFile("t.out"), "wel         0.0 x\n");

  writeFile("t.tpl", "ptf ~\n~w_c128l1_    ~\n");
  const Outcome twice = runTool({"--fill", "t.tpl", "t.out"});
  EXPECT_EQ(twice.status, 1);
  // The values and line numbers come from the example data, so a change to its wells or their
  // order means updating this text.
  EXPECT_EQ(twice.err, "pumping-multipliers: error: t.tpl:2: parameter \"w_c128l1_\" of the field "
                       "\"~w_c128l1_    ~\" is given two values, \"-626.54153345\" at "
                       "utils-zoreziri-pumping_multipliers-irr.dat:4 and \"-1.5\" at "
                       "utils-zoreziri-pumping_multipliers-semi.dat:12 (two wells of one name): a template field holds "
                       "one value: pass only the parameter value file meant, as PARFILE\n");
  // With one file there is one value left: 13 characters in a 15-wide field, hence two blanks.
  EXPECT_EQ(runTool({"--fill", "t.tpl", "t.out", "utils-zoreziri-pumping_multipliers-irr.dat"}).status, 0);
  EXPECT_EQ(readFile("t.out"), "  -626.54153345\n");
}

}  // namespace
