// Runs on paths of the wrong kind, model names with spaces and non-ASCII
// letters, and files holding NUL bytes: each either does the job or fails
// with a complete report, and a failure leaves every file as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model-fixture.h"
#include "run/run-tool.h"
#include "test-dir.h"

namespace fs = std::filesystem;

namespace {

// An output path that is a directory (with a file in it): the run fails on
// that output, the directory and its content stay, the other output keeps its
// old content (neither is replaced before both are written), and no temporary
// file is left.
TEST(Faults, OutputPathIsADirectory) {
  for (const bool irrigation : {true, false}) {
    SCOPED_TRACE(irrigation ? "irrigation output" : "semi output");
    TestDir dir;
    writeModel("m", 6, 5, 5);
    writeOldOutputs();
    const std::string output = irrigation ? kIrrigationFile : kSemiFile;
    fs::remove(output);
    fs::create_directory(output);
    writeFile(output + "/kept", "kept\n");
    const std::map<std::string, std::string> expected = snapshot(".");

    const Outcome o = runTool({"m", "2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "pumping-multipliers: error: Cannot open file: " + output + ": Is a directory\n");
    EXPECT_EQ(snapshot("."), expected);
  }
}

// Any one of the six inputs is a directory: the run fails naming it, before
// anything is written.
TEST(Faults, InputPathIsADirectory) {
  for (const std::string& input : inputNames("m")) {
    SCOPED_TRACE(input);
    TestDir dir;
    writeModel("m", 6, 5, 5);
    writeOldOutputs();
    fs::remove(input);
    fs::create_directory(input);
    const auto before = snapshot(".");

    const Outcome o = runTool({"m", "2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(": " + input + ": Is a directory\n"), std::string::npos) << o.err;
    EXPECT_TRUE(o.err.starts_with("pumping-multipliers: error: Cannot ")) << o.err;
    EXPECT_EQ(snapshot("."), before);
  }
}

// Model names go into the file names byte for byte: the run gives what a
// plain name gives, and a missing file is named exactly in the report.
TEST(Faults, ModelNamesWithSpacesAndNonAsciiLetters) {
  const std::vector<std::string> names = {
      "Tal der Flüsse", " leading and trailing ", "Grünbach–Süd", "Ωμέγα", "日本 モデル", "tab\there", "a,b;c'd\"e",
  };
  TestDir plain;
  writeModel("plain", 6, 5, 5);
  const Outputs expected = cleanRunOutputs({"plain", "2"});
  for (const std::string& model : names) {
    SCOPED_TRACE(model);
    TestDir dir;
    writeModel(model, 6, 5, 5);
    const Outcome o = runTool({model, "2"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readOutputs(), expected);

    writeOldOutputs();
    const std::string missing = inputNames(model)[5];
    fs::remove(missing);
    const auto before = snapshot(".");
    const Outcome failed = runTool({model, "2"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "pumping-multipliers: error: Cannot open file: " + missing + ": No such file or directory\n");
    EXPECT_EQ(snapshot("."), before);
  }
}

// NUL bytes in a field (a file padded with zeros after a crashed write) are
// shown as \0: the report used to end at the first NUL, cutting off the rest
// of the offending text and its closing quote.
TEST(Faults, NulBytesAreShownInTheReport) {
  using namespace std::string_literals;
  struct Case {
    std::size_t input;  // position in inputNames
    std::string content;
    std::string reportEnd;
  };
  const std::vector<Case> cases = {
      {0, "hk\n1.5\0\0\0\n"s, "mf6-m-hk1.ref:2: value 1: Invalid double: \"1.5\\0\\0\\0\"\n"},
      {2, "c,f,l\n\0"s "7,1,1\n", "input-quenrith-rep_well_irr-m.csv:2: field 1 (cell number): Invalid radix-10 number: \"\\07\"\n"},
      {4, "n,a,b,d,u,p\nw_c1l1_,1,1,1,irrigation,2.0\0\n"s,
       "input-quenrith-irr-m.csv:2: field 6 (pumping value): Invalid double: \"2.0\\0\"\n"},
      {5, "n,a,b,d,u,p\nw\0x,1,1,1,stock,1\n"s,
       "input-quenrith-semi-m.csv:2: well \"w\\0x\": the name holds a control character, and a parameter value file "
       "separates its fields by white space, one line each: no reader could take it for one name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reportEnd);
    TestDir dir;
    writeModel("m", 6, 5, 5);
    writeFile(inputNames("m")[c.input], c.content);
    writeOldOutputs();
    const auto before = snapshot(".");
    const Outcome o = runTool({"m", "2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.find('\0'), std::string::npos);
    EXPECT_TRUE(o.err.ends_with(c.reportEnd)) << o.err;
    EXPECT_EQ(snapshot("."), before);
  }
}

}  // namespace
