// pumping-multipliers [--strict | --check] MODEL NLAYERS, --fill, --help
//
// Splits the pumping of every well among the model layers of its cell and
// writes the multipliers as two PEST parameter value files.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "fill.h"
#include "input/inputs.h"
#include "platform/error.h"
#include "platform/file-write.h"
#include "platform/integer.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "platform/parallel.h"
#include "run.h"

#ifndef PM_VERSION
#define PM_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage = "usage: pumping-multipliers MODEL NLAYERS";
constexpr const char* kStrictUsage = "usage: pumping-multipliers --strict MODEL NLAYERS";

constexpr const char* kHelp =
    "usage: pumping-multipliers MODEL NLAYERS\n"
    "       pumping-multipliers --strict MODEL NLAYERS\n"
    "       pumping-multipliers --check MODEL NLAYERS\n"
    "       pumping-multipliers --check --strict MODEL NLAYERS\n"
    "       pumping-multipliers --fill TEMPLATE OUTPUT [PARFILE...]\n"
    "       pumping-multipliers --help | -h | --version\n"
    "\n"
    "Splits the pumping of every well among the model layers of its cell, in\n"
    "proportion to each layer's horizontal hydraulic conductivity times the\n"
    "allocation factor, and writes the multipliers, rounded to eight decimal\n"
    "places, as two PEST parameter value files. Run it in the directory that\n"
    "holds the model's files.\n"
    "\n"
    "  MODEL    model name, used unchanged in every input file name\n"
    "  NLAYERS  number of model layers (an integer)\n"
    "\n"
    "Reads:\n"
    "  mf6-MODEL-hkL.ref                      conductivity of layer L, L = 1..NLAYERS\n"
    "  input-quenrith-rep_well_irr-MODEL.csv  layer allocation, irrigation wells\n"
    "  input-quenrith-rep_well_dom-MODEL.csv  layer allocation, all other wells\n"
    "  input-quenrith-irr-MODEL.csv           irrigation well table\n"
    "  input-quenrith-semi-MODEL.csv          semi well table\n"
    "Writes:\n"
    "  utils-zoreziri-pumping_multipliers-irr.dat\n"
    "  utils-zoreziri-pumping_multipliers-semi.dat\n"
    "\n"
    "Exit status: 0 on success, with nothing printed; 1 on any failure, with\n"
    "one report on standard error.\n"
    "\n"
    "  --check  read every input as a run would and list every problem found,\n"
    "           not only the first, on standard output: each error as the run\n"
    "           reports it (FILE:LINE: field: message), at most ten per file,\n"
    "           and warnings (FILE:LINE: warning: ...) about inputs a run takes\n"
    "           but that are likely wrong, then one summary line. Writes no\n"
    "           file. Exit status 0 when a run would succeed (warnings or not),\n"
    "           1 when it would fail, 2 when MODEL or NLAYERS is unusable.\n"
    "           With --strict too, a warning fails it as an error does.\n"
    "  --strict a run that also refuses, as errors with the warning's text,\n"
    "           everything --check warns about (a heading line that reads as\n"
    "           data, arrays of different sizes, repeated allocation rows, a\n"
    "           cell whose total is zero, a multiplier that is not finite, a use\n"
    "           that is nearly \"irrigation\", names that differ only in case or\n"
    "           have white space at an end, a name on two lines of one well\n"
    "           table); replaces nothing when it fails.\n"
    "           For a calibration's forward run.\n"
    "  --fill   fill the PEST template file TEMPLATE (first line \"ptf C\")\n"
    "           with the values of the parameter value files PARFILE (by\n"
    "           default the two files above) and write OUTPUT: each field,\n"
    "           from marker C to marker C, gets its parameter's value exactly\n"
    "           as the file writes it, right-justified, so nothing is rounded\n"
    "           twice; names match without regard to case. A field too narrow\n"
    "           for its value, an unknown name or a name that a field holds\n"
    "           and the files give two values fails, and OUTPUT is then left\n"
    "           as it was; OUTPUT may not be TEMPLATE or a PARFILE.\n"
    "\n"
    "--check and --strict are options wherever they stand among the arguments.\n"
    "Of the others the first is always the model name, even if it looks like an\n"
    "option, the second NLAYERS, and any further ones are ignored; --fill comes\n"
    "first. The manual page pumping-multipliers(1) has the input formats.\n"
    "Examples: " PM_INSTALLED_EXAMPLES " from the program's folder.\n";

// What the command line asks for, decided once. --fill names itself as the
// first argument, and --help, -h and --version count only alone; --check and
// --strict are options wherever they stand. Of the other arguments the first
// is the model name (whatever it looks like), the second NLAYERS, and any
// further ones are ignored.
enum class Command { run, strict, check, strictCheck, fill, information };

struct CommandLine {
  Command command = Command::run;
  std::vector<std::string> operands;  // MODEL NLAYERS ..., or what --fill takes
};

CommandLine commandLineOf(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "--fill") return {Command::fill, args};
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "--version")) {
    return {Command::information, args};
  }
  bool check = false, strict = false;
  CommandLine line;
  for (const std::string& arg : args) {
    if (arg == "--check") {
      check = true;
    } else if (arg == "--strict") {
      strict = true;
    } else {
      line.operands.push_back(arg);
    }
  }
  line.command = check ? (strict ? Command::strictCheck : Command::check) : (strict ? Command::strict : Command::run);
  return line;
}

void report(std::string_view message) {
  std::fprintf(stderr, "pumping-multipliers: error: %s\n", oneLine(message).c_str());
}

void printInformation(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    throw Error(std::string("Cannot write to standard output: ") + std::strerror(errno));
  }
}

// NLAYERS as a number, or the failure for it ("argument 2 (NLAYERS): ...").
std::int64_t layerCountArgument(const std::string& text) {
  const IntegerResult result = toInteger(text);
  if (result.status != IntegerStatus::ok) {
    throw Error(std::string("argument 2 (NLAYERS): ") + integerMessage(result.status) + ": " + quoted(text));
  }
  return result.value;
}

// MODEL and NLAYERS, the first two operands (anything further is ignored),
// or the failure for them.
Inputs inputsFrom(const std::vector<std::string>& operands) {
  if (operands.size() < 1) throw Error("missing argument 1 (MODEL)");
  if (operands.size() < 2) throw Error("missing argument 2 (NLAYERS)");
  return inputsOf(operands[0], layerCountArgument(operands[1]));
}

// --fill TEMPLATE OUTPUT [PARFILE...]: the exit status of the filling.
int fill(const std::vector<std::string>& args) {
  try {
    if (args.size() < 2) throw Error("missing argument 1 (TEMPLATE)");
    if (args.size() < 3) throw Error("missing argument 2 (OUTPUT)");
    const std::vector<std::string> parameterFiles =
        args.size() > 3 ? std::vector<std::string>(args.begin() + 3, args.end()) : defaultParameterFiles();
    fillTemplate(args[1], args[2], parameterFiles);
    return 0;
  } catch (const std::bad_alloc&) {
    report("out of memory");
  } catch (const std::exception& failure) {
    report(failure.what());
  }
  if (args.size() < 3) std::fprintf(stderr, "%s\n", kFillUsage);
  return 1;
}

// --check MODEL NLAYERS: the exit status of the check; with --strict too, a
// warning fails it as an error does.
int check(const std::vector<std::string>& operands, bool warningsFail) {
  Inputs inputs;
  try {
    inputs = inputsFrom(operands);
  } catch (const Error& failure) {
    report(failure.what());
    std::fprintf(stderr, "%s\n", kCheckUsage);
    return 2;
  }
  try {
    const CheckReport found = checkInputs(inputs);
    std::string text;
    for (const std::string& line : found.lines) {
      text += oneLine(line);
      text += '\n';
    }
    printInformation(text.c_str());
    return found.errors > 0 || (warningsFail && found.warnings > 0) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    report("out of memory");
  } catch (const std::exception& failure) {
    report(failure.what());
  }
  return 1;
}

// MODEL NLAYERS, or --strict MODEL NLAYERS: the exit status of the run.
int run(const std::vector<std::string>& operands, Mode mode) {
  try {
    RunOptions options;
    options.mode = mode;
    runPumpingMultipliers(inputsFrom(operands), options);
    return 0;
  } catch (const std::bad_alloc&) {
    report("out of memory");
  } catch (const std::exception& failure) {
    report(failure.what());
  }
  // Without both arguments the only failure of a run is a missing one.
  if (operands.size() < 2) std::fprintf(stderr, "%s\n", mode == Mode::strict ? kStrictUsage : kUsage);
  return 1;
}

// --help, -h or --version: the exit status of printing it.
int information(const std::vector<std::string>& args) {
  try {
    printInformation(args[0] == "--version" ? "pumping-multipliers " PM_VERSION "\n" : kHelp);
    return 0;
  } catch (const std::exception& failure) {
    report(failure.what());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  keepOneAllocatorArena();
#ifndef _WIN32
  // Past a file-size limit (ulimit -f) a write fails with "File too large"
  // instead of the signal ending the run.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // A run ended by SIGTERM, SIGINT or SIGHUP (a calibration manager stopping
  // an overdue run) takes its hidden new files with it.
  removeTemporariesOnSignals();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine line = commandLineOf(args);
  switch (line.command) {
    case Command::run: return run(line.operands, Mode::run);
    case Command::strict: return run(line.operands, Mode::strict);
    case Command::check: return check(line.operands, false);
    case Command::strictCheck: return check(line.operands, true);
    case Command::fill: return fill(line.operands);
    case Command::information: return information(line.operands);
  }
  return 1;
}
