/*
 * Builds a model's six input texts in memory, writes them under their file names, and collects the
 * two output texts of a tool run for comparison. Names and texts are paired only by index, so
 * inputNames and generatedModel must keep the same order. Everything is read and written relative
 * to the current directory, so a test needs its own directory in place first.
 */
#include "model-fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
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

void writeModel(const std::string& model, const ModelInputs& inputs) {
  const std::vector<std::string> names = inputNames(model);
  for (std::size_t i = 0; i < inputs.size(); ++i) writeFile(names[i], inputs[i]);
}

namespace {

std::string layerArray(const char* heading, std::size_t cells, double base, int period) {
  std::string text = heading;
  text += '\n';
  for (std::size_t c = 0; c < cells; ++c) {
    // The modulo binds before the addition, so the factor runs from 1 to period: base 1.5 with
    // period 7 gives 1.5, 3.0 up to 10.5, then 1.5 again at c = 7.
    text += std::to_string(base * static_cast<double>(1 + static_cast<int>(c) % period));
    // Ten values to a line; the last value ends its line even when the line is short, so 12 cells
    // give lines of 10 and 2.
    text += (c % 10 == 9 || c + 1 == cells) ? "\n" : "  ";
  }
  return text;
}

}  // namespace

ModelInputs generatedModel(std::size_t cells, std::size_t irrigationWells, std::size_t semiWells, double scale) {
  ModelInputs inputs;
  inputs[0] = layerArray("hk layer 1", cells, 1.5, 7);
  inputs[1] = layerArray("hk layer 2", cells, 0.75, 5);
  std::string irrigation = "cell,factor,layer\n";
  std::string domestic = "cell,factor,layer\n";
  for (std::size_t c = 1; c <= cells; ++c) {
    const std::string cell = std::to_string(c);
    irrigation += cell + ",1.0,1\n" + cell + ",0.5,2\n";
    domestic += cell + ",1,1\n" + cell + ",1,2\n";
  }
  inputs[2] = irrigation;
  inputs[3] = domestic;
  // Needs cells > 0 once there is a well. With 4 cells, i = 0 to 3 give c1l1, c2l2, c3l1, c4l2 and
  // i = 4 is c1l1 again, so larger well counts repeat names.
  const auto key = [&](std::size_t i) { return "c" + std::to_string(i % cells + 1) + "l" + std::to_string(i % 2 + 1); };
  std::string irrigationWellTable = "name,row,col,depth,use,pumping\n";
  for (std::size_t i = 0; i < irrigationWells; ++i) {
    irrigationWellTable += "w_" + key(i) + "_,1,2,3,irrigation," + std::to_string(scale * 0.37 * static_cast<double>(i + 1)) + "\n";
  }
  std::string semiWellTable = "name,row,col,depth,use,pumping\n";
  for (std::size_t i = 0; i < semiWells; ++i) {
    // Pumping is negative here and positive in the irrigation table; std::to_string keeps six
    // decimals, so a very small scale would round to zero.
    semiWellTable += "s_" + key(i) + "x,1,1,1," + (i % 3 == 0 ? "irrigation" : "stock") + "," +
                     std::to_string(-scale * static_cast<double>(i + 1)) + "\n";
  }
  inputs[4] = irrigationWellTable;
  inputs[5] = semiWellTable;
  return inputs;
}

void writeModel(const std::string& model, std::size_t cells, std::size_t irrigationWells, std::size_t semiWells,
                double scale) {
  writeModel(model, generatedModel(cells, irrigationWells, semiWells, scale));
}

void PrintTo(const Outputs& outputs, std::ostream* os) {
  *os << kIrrigationFile << ":\n" << ::testing::PrintToString(outputs.irrigation) << "\n"
      << kSemiFile << ":\n" << ::testing::PrintToString(outputs.semi);
}

Outputs readOutputs() {
  const auto text = [](const char* name) { return fs::exists(name) ? readFile(name) : std::string(); };
  return {text(kIrrigationFile), text(kSemiFile)};
}

void writeOldOutputs() {
  writeFile(kIrrigationFile, kOldOutputs.irrigation);
  writeFile(kSemiFile, kOldOutputs.semi);
}

Outputs cleanRunOutputs(const std::vector<std::string>& args) {
  // Taken before TestDir is made, because the relative copy targets below must land in the new
  // directory, not this one.
  const fs::path inputs = fs::current_path();
  TestDir clean;
  for (const auto& entry : fs::directory_iterator(inputs)) {
    const std::string name = entry.path().filename().string();
    // Outputs already present are left behind, so what is read at the end can only come from this
    // run.
    if (entry.is_regular_file() && name != kIrrigationFile && name != kSemiFile) fs::copy_file(entry.path(), name);
  }
  const Outcome o = runTool(args);
  EXPECT_EQ(o.status, 0) << "the clean run failed: " << o.err;
  // A gtest ASSERT cannot be used in a function that returns a value, hence EXPECT and an early
  // return of empty texts.
  if (o.status != 0) return {};
  return readOutputs();
}
