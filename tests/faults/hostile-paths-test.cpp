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

// A NUL byte (a file padded with zeros after a crashed write) is never text:
// wherever it stands, in a value, a name or the heading, the run fails at it,
// naming the file, its line and its offset, before the line it stands in is
// interpreted. The report holds no NUL itself.
TEST(Faults, NulBytesFailTheRunWhereTheyStand) {
  using namespace std::string_literals;
  struct Case {
    std::size_t input;  // position in inputNames
    std::string content;
    std::string reportEnd;
  };
  const std::string nul = ", which no text does (a file zero-filled by a crash?)\n";
  const std::vector<Case> cases = {
      {0, "hk\n1.5\0\0\0\n"s, "mf6-m-hk1.ref:2: the file holds a NUL byte at byte offset 6" + nul},
      {1, "\0"s, "mf6-m-hk2.ref:1: the file holds a NUL byte at byte offset 0" + nul},
      {2, "c,f,l\n\0"s "7,1,1\n", "input-quenrith-rep_well_irr-m.csv:2: the file holds a NUL byte at byte offset 6" + nul},
      {3, "c,f\0l\n7,1,1\n"s, "input-quenrith-rep_well_dom-m.csv:1: the file holds a NUL byte at byte offset 3" + nul},
      {4, "n,a,b,d,u,p\nw_c1l1_,1,1,1,irrigation,2.0\0\n"s,
       "input-quenrith-irr-m.csv:2: the file holds a NUL byte at byte offset 40" + nul},
      {5, "n,a,b,d,u,p\r\nw\0x,1,1,1,stock,1\n"s, "input-quenrith-semi-m.csv:2: the file holds a NUL byte at byte offset 14" + nul},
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
