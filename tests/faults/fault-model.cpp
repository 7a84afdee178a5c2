/*
 * Builds test models in the current directory and captures what a run leaves there. inputNames
 * fixes the file order that writeModel fills by index, and cleanRunOutputs copies the input files
 * elsewhere to get reference outputs. File names are relative, so callers must be in the model's
 * directory first.
 */
#include "faults/fault-model.h"

#include <gtest/gtest.h>

#include <string>

#include "run/run-tool.h"
#include "test-dir.h"

namespace fs = std::filesystem;

std::vector<std::string> inputNames(const std::string& model) {
  return {"mf6-" + model + "-hk1.ref",
          "mf6-" + model + "-hk2.ref",
          "input-quenrith-rep_well_irr-" + model + ".csv",
          "input-quenrith-rep_well_dom-" + model + ".csv",
          "input-quenrith-irr-" + model + ".csv",
          "input-quenrith-semi-" + model + ".csv"};
}

namespace {

// Values cycle through base times 1 to period: with base 1.5 and period 7, cell 6 gets 10.5 and
// cell 7 is back at 1.5.
std::string layerArray(const char* heading, std::size_t cells, double base, int period) {
  std::string text = heading;
  text += '\n';
  for (std::size_t c = 0; c < cells; ++c) {
    text += std::to_string(base * static_cast<double>(1 + static_cast<int>(c) % period));
    // Ten values go on a line, and the last cell ends its line too: 12 cells give lines of 10 and
    // 2.
    text += (c % 10 == 9 || c + 1 == cells) ? "\n" : "  ";
  }
  return text;
}

}  // namespace

void writeModel(const std::string& model, std::size_t cells, std::size_t irrigationWells, std::size_t semiWells,
                double scale) {
  const std::vector<std::string> names = inputNames(model);
  writeFile(names[0], layerArray("hk layer 1", cells, 1.5, 7));
  writeFile(names[1], layerArray("hk layer 2", cells, 0.75, 5));
  std::string irrigation = "cell,factor,layer\n";
  std::string domestic = "cell,factor,layer\n";
  for (std::size_t c = 1; c <= cells; ++c) {
    const std::string cell = std::to_string(c);
    irrigation += cell + ",1.0,1\n" + cell + ",0.5,2\n";
    domestic += cell + ",1,1\n" + cell + ",1,2\n";
  }
  writeFile(names[2], irrigation);
  writeFile(names[3], domestic);
  // Keys stay within the cells and layers listed above: with 6 cells, well 6 repeats c1l1 and well
  // 7 gets c2l2. cells must not be 0 when wells are asked for.
  const auto key = [&](std::size_t i) { return "c" + std::to_string(i % cells + 1) + "l" + std::to_string(i % 2 + 1); };
  std::string irrigationWellTable = "name,row,col,depth,use,pumping\n";
  for (std::size_t i = 0; i < irrigationWells; ++i) {
    irrigationWellTable += "w_" + key(i) + "_,1,2,3,irrigation," + std::to_string(scale * 0.37 * static_cast<double>(i + 1)) + "\n";
  }
  std::string semiWellTable = "name,row,col,depth,use,pumping\n";
  for (std::size_t i = 0; i < semiWells; ++i) {
    semiWellTable += "s_" + key(i) + "x,1,1,1," + (i % 3 == 0 ? "irrigation" : "stock") + "," +
                     std::to_string(-scale * static_cast<double>(i + 1)) + "\n";
  }
  writeFile(names[4], irrigationWellTable);
  writeFile(names[5], semiWellTable);
}

void writeOldOutputs() {
  writeFile(kIrrigationOutput, kOldIrrigation);
  writeFile(kSemiOutput, kOldSemi);
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    // These checks follow symbolic links, so a link to a device ends in the last branch, unread.
    if (entry.is_directory()) {
      entries[name] = "<directory>";
    } else if (entry.is_regular_file()) {
      entries[name] = readFile(entry.path().string());
    } else {
      entries[name] = "<not a regular file>";  // reading a pipe would wait for its writer
    }
  }
  return entries;
}

Outputs cleanRunOutputs(const std::vector<std::string>& args) {
  const fs::path inputs = fs::current_path();
  TestDir clean;
  for (const auto& entry : fs::directory_iterator(inputs)) {
    const std::string name = entry.path().filename().string();
    // Old outputs stay behind, so what is read at the end cannot be a leftover; pipes and devices
    // are skipped too.
    if (entry.is_regular_file() && name != kIrrigationOutput && name != kSemiOutput) fs::copy_file(entry.path(), name);
  }
  const Outcome o = runTool(args);
  EXPECT_EQ(o.status, 0) << "the clean run failed: " << o.err;
  // ASSERT_EQ needs a void function, so the failure is recorded above and empty outputs go back.
  if (o.status != 0) return {};
  return {readFile(kIrrigationOutput), readFile(kSemiOutput)};
}
