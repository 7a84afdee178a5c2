#pragma once

#include <string>
#include <utility>
#include <vector>

// What one run of the built binary (PM_BINARY) gave.
struct Outcome {
  int status;       // exit status, or -1 when it could not be started or did not exit
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the binary in the current directory with exactly these arguments, no
// shell in between, on Linux and on Windows alike. Standard output goes to
// outPath, by default a file beside the current directory (as does standard
// error), so the directory holds only what the run itself wrote. On Windows
// the console streams are text streams; their CR LF comes back as LF.
Outcome runTool(const std::vector<std::string>& args, std::string outPath = "");

#ifndef _WIN32
#include <sys/types.h>

// Starts the binary the same way without waiting for it, its standard output
// and error going to those files; -1 when it could not be started.
pid_t startTool(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath);

// Runs the binary like runTool, under a resource limit (RLIMIT_..., soft and
// hard) set in the child just before it starts the binary. Standard output
// and error come back through pipes, so a limit on file sizes does not take
// the report with it.
Outcome runToolWithLimit(const std::vector<std::string>& args, int resource, unsigned long long limit);

// The same with several limits at once (RLIMIT_..., each soft and hard), and,
// with oneCore, the binary held to the first core this process may use, as
// "taskset -c N" holds it. An Outcome's status is -1 when it ended by a
// signal; signal then says which.
// With emptyEnvironment the binary starts with no environment variables,
// which would otherwise take room on the main thread's stack.
struct ToolLimits {
  std::vector<std::pair<int, unsigned long long>> resources;
  bool oneCore = false;
  bool emptyEnvironment = false;
};
struct LimitedOutcome {
  Outcome outcome;
  int signal = 0;
};
LimitedOutcome runToolUnder(const std::vector<std::string>& args, const ToolLimits& limits);
#endif
