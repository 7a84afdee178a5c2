// A whole run on arbitrary input files. The input is cut at every two-byte
// marker FF FF into up to six parts, in this order: the conductivity arrays of
// layers 1 and 2, the irrigation and the domestic layer allocation table, the
// irrigation and the semi well table (a part that is not there leaves its file
// missing). The run of model "m" with 2 layers must succeed or fail with the
// tool's own Error; after a failure both output files are byte for byte what
// they were before, and no temporary file is left in any case.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "allocation/multiplier-files.h"
#include "fuzz-support.h"
#include "input/cell-props.h"
#include "input/csv-table.h"
#include "input/hk-array.h"
#include "input/inputs.h"
#include "platform/error.h"
#include "platform/file-read.h"
#include "reference.h"
#include "run.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOldIrrigation = "old irrigation multipliers\n";
constexpr std::string_view kOldSemi = "old semi multipliers\n";

std::vector<std::string_view> cutParts(std::string_view bytes) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = bytes.find("\xFF\xFF");
    if (at == std::string_view::npos || parts.size() == 5) {
      parts.push_back(bytes);
      return parts;
    }
    parts.push_back(bytes.substr(0, at));
    bytes.remove_prefix(at + 2);
  }
}

void clearDirectory() {
  for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
}

std::set<std::string> directoryNames() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
  return names;
}

// After a successful run: one line per well of the table, in order, each
// starting with the well's name and ending with " 1.0 0.0".
void checkOutput(const char* output, const char* set) {
  const std::string text = fileBytes(output);
  const CellProps wells = readCellProps(tableFileName(set, "m"));
  check(text.starts_with("single point\n"), std::string(output) + " does not start with its first line");
  const std::vector<std::string_view> lines = reference::lines(text);
  check(!text.empty() && text.back() == '\n', std::string(output) + " does not end with a line feed");
  check(lines.size() == wells.names.size() + 1, std::string(output) + ": " + std::to_string(lines.size()) +
                                                    " lines for " + std::to_string(wells.names.size()) + " wells");
  for (std::size_t k = 0; k < wells.names.size(); ++k) {
    const std::string_view line = lines[k + 1];
    check(line.starts_with(std::string(wells.names[k]) + " ") && line.ends_with(" 1.0 0.0"),
          std::string(output) + ": line " + std::to_string(k + 2) + " is not the line of its well");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ScratchDir scratch;
  clearDirectory();
  const std::vector<std::string> names = {hkFileName("m", 1),
                                          hkFileName("m", 2),
                                          tableFileName("rep_well_irr", "m"),
                                          tableFileName("rep_well_dom", "m"),
                                          tableFileName("irr", "m"),
                                          tableFileName("semi", "m")};
  const std::vector<std::string_view> parts = cutParts(std::string_view(reinterpret_cast<const char*>(data), size));
  std::set<std::string> expectedNames = {kIrrigationFile, kSemiFile};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    putFile(names[i], parts[i]);
    expectedNames.insert(names[i]);
  }
  putFile(kIrrigationFile, kOldIrrigation);
  putFile(kSemiFile, kOldSemi);

  bool failed = false;
  try {
    runPumpingMultipliers(inputsOf("m", 2));
  } catch (const Error& failure) {
    failed = true;
    const std::string message = failure.what();
    check(!message.empty() && message.find('\n') == std::string::npos, "failure message \"" + message + "\"");
  } catch (const OutOfMemory&) {
    failed = true;  // the run's own failure, though none of the inputs
  } catch (const std::exception& other) {
    finding(std::string("a failure that is not the tool's own: ") + other.what());
  }

  check(directoryNames() == expectedNames, "the directory holds other files than the inputs and the two outputs");
  if (failed) {
    check(fileBytes(kIrrigationFile) == kOldIrrigation, "a failed run changed the irrigation output");
    check(fileBytes(kSemiFile) == kOldSemi, "a failed run changed the semi output");
  } else {
    checkOutput(kIrrigationFile, "irr");
    checkOutput(kSemiFile, "semi");
  }
  return 0;
}
