// --help, -h and --version as the only argument, the usage failures around
// them, option-like model names, and line endings, all through the built
// binary.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test-dir.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

// Made absolute before any test moves into its own directory.
const std::string kBinary = fs::absolute(PM_BINARY).string();

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

#ifdef _WIN32
// One argument as the C runtime of the child splits it again: in double
// quotes when needed, backslashes doubled before a quote.
std::string quotedArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + '"';
}

int spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath) {
  std::vector<std::string> quoted{quotedArgument(kBinary)};
  for (const std::string& a : args) quoted.push_back(quotedArgument(a));
  std::vector<const char*> argv;
  for (const std::string& a : quoted) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = _dup(1);
  const int savedErr = _dup(2);
  const int out = _open(outPath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  const int err = _open(errPath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  _dup2(out, 1);
  _dup2(err, 2);
  _close(out);
  _close(err);
  const intptr_t status = _spawnv(_P_WAIT, kBinary.c_str(), argv.data());
  _dup2(savedOut, 1);
  _dup2(savedErr, 2);
  _close(savedOut);
  _close(savedErr);
  return static_cast<int>(status);
}

// The console streams of a Windows program are text streams: a line feed
// arrives as CR LF.
std::string consoleText(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}
#else
int spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath) {
  std::vector<char*> argv{const_cast<char*>(kBinary.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kBinary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int wstatus = 0;
  if (::waitpid(pid, &wstatus, 0) != pid) return -1;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

std::string consoleText(std::string text) { return text; }
#endif

// Runs the binary with exactly these arguments in the current directory; its
// standard output goes to outPath (by default a file beside the directory,
// so that the directory holds only what the run itself wrote).
Outcome runTool(const std::vector<std::string>& args, std::string outPath = "") {
  const std::string base = fs::current_path().string();
  if (outPath.empty()) outPath = base + ".stdout";
  const std::string errPath = base + ".stderr";
  Outcome o{spawn(args, outPath, errPath), "", consoleText(readFile(errPath))};
  if (fs::is_regular_file(outPath)) {
    o.out = consoleText(readFile(outPath));
    fs::remove(outPath);
  }
  fs::remove(errPath);
  return o;
}

bool directoryIsEmpty() { return fs::is_empty(fs::current_path()); }

constexpr const char* kUsage = "usage: pumping-multipliers MODEL NLAYERS\n";
constexpr const char* kIrr = "utils-zoreziri-pumping_multipliers-irr.dat";
constexpr const char* kSemi = "utils-zoreziri-pumping_multipliers-semi.dat";

// Two layers of two cells. Cell 1 splits 2 : 6 (irrigation table), cell 2
// splits 6 : 2 x 0.5 (domestic table).
void writeModel(const std::string& model, const std::string& eol = "\n") {
  const auto lines = [&eol](std::initializer_list<const char*> items) {
    std::string text;
    for (const char* item : items) text += std::string(item) + eol;
    return text;
  };
  writeFile("mf6-" + model + "-hk1.ref", lines({"hk layer 1", "  2.0  6.0"}));
  writeFile("mf6-" + model + "-hk2.ref", lines({"hk layer 2", "   6.0", "   2.0"}));
  writeFile("input-quenrith-rep_well_irr-" + model + ".csv", lines({"cell,factor,layer", "1,1.0,1", "1,1.0,2"}));
  writeFile("input-quenrith-rep_well_dom-" + model + ".csv", lines({"cell,factor,layer", "2,1.0,1", "2,0.5,2"}));
  writeFile("input-quenrith-irr-" + model + ".csv",
            lines({"name,row,col,depth,use,pumping", "w_c1l1_,1,1,20,irrigation,-8", "w_c1l2_,1,1,20,irrigation,-8"}));
  writeFile("input-quenrith-semi-" + model + ".csv",
            lines({"name,row,col,depth,use,pumping", "d_c2l1_,1,2,9,domestic,-7", "d_c2l2_,1,2,9,stock,-7"}));
}

constexpr const char* kIrrExpected = "single point\nw_c1l1_ -2.0 1.0 0.0\nw_c1l2_ -6.0 1.0 0.0\n";
constexpr const char* kSemiExpected = "single point\nd_c2l1_ -6.0 1.0 0.0\nd_c2l2_ -1.0 1.0 0.0\n";

TEST(Help, HelpAndVersionAloneGoToStandardOutput) {
  TestDir dir;
  const Outcome help = runTool({"--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with(kUsage)) << help.out;
  for (const char* name : {"mf6-MODEL-hkL.ref", "input-quenrith-rep_well_irr-MODEL.csv",
                           "input-quenrith-rep_well_dom-MODEL.csv", "input-quenrith-irr-MODEL.csv",
                           "input-quenrith-semi-MODEL.csv", kIrr, kSemi, "Exit status"}) {
    EXPECT_NE(help.out.find(name), std::string::npos) << "the help does not mention " << name;
  }

  const Outcome shortHelp = runTool({"-h"});
  EXPECT_EQ(shortHelp.status, 0) << shortHelp.err;
  EXPECT_EQ(shortHelp.out, help.out);
  EXPECT_EQ(shortHelp.err, "");

  const Outcome version = runTool({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, std::string("pumping-multipliers ") + PM_VERSION + "\n");
  EXPECT_EQ(version.err, "");

  EXPECT_TRUE(directoryIsEmpty()) << "an information request touched the directory";
}

TEST(Help, OtherSingleArgumentsAndNoneStillFailWithTheUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* missing;
  };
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
  const std::vector<std::vector<std::string>> runs = {
      {"--help", "2"}, {"-h", "2"}, {"--version", "2"}, {"--help", "2", "--version"}, {"valley", "2", "--help"}};
  for (const auto& args : runs) {
    const std::string label = args[0] + " " + args[1] + (args.size() > 2 ? " " + args[2] : "");
    TestDir dir;
    writeModel(args[0]);
    const Outcome o = runTool(args);
    EXPECT_EQ(o.status, 0) << label << ": " << o.err;
    EXPECT_EQ(o.out, "") << label;
    EXPECT_EQ(o.err, "") << label;
    EXPECT_EQ(readFile(kIrr), kIrrExpected) << label;
    EXPECT_EQ(readFile(kSemi), kSemiExpected) << label;
  }

  // Without the model's files an option-like name fails like any other.
  TestDir dir;
  const Outcome o = runTool({"--version", "1"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("mf6---version-hk1.ref"), std::string::npos) << o.err;
}

TEST(Help, AnyInputLineEndGivesTheSameLineFeedOnlyFiles) {
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    const std::string label = eol[0] == '\n' ? "LF" : eol[1] == '\n' ? "CR LF" : "CR";
    TestDir dir;
    writeModel("valley", eol);
    const Outcome o = runTool({"valley", "2"});
    EXPECT_EQ(o.status, 0) << label << ": " << o.err;
    EXPECT_EQ(readFile(kIrr), kIrrExpected) << label;
    EXPECT_EQ(readFile(kSemi), kSemiExpected) << label;
  }
}

TEST(Help, AFailedWriteOfTheHelpIsAFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "needs /dev/full, a device that refuses every write";
#else
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  TestDir dir;
  const Outcome o = runTool({"--help"}, "/dev/full");
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("pumping-multipliers: error: Cannot write to standard output: ")) << o.err;
#endif
}

}  // namespace
