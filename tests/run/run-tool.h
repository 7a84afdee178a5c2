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

#include <chrono>

// What a started binary gets besides its arguments: resource limits
// (RLIMIT_..., each soft and hard), with oneCore the first core this process
// may use (as "taskset -c N" holds it), with emptyEnvironment no environment
// variables (which would otherwise take room on the main thread's stack).
// Every binary starts with SIGTERM, SIGINT and SIGHUP at their defaults, even
// where the tests run with some ignored (nohup), and with none of this
// process's descriptors but its standard streams (with a C library older
// than glibc 2.34, only under limits), so that a limit on open files counts
// only the binary's own.
struct ToolLimits {
  std::vector<std::pair<int, unsigned long long>> resources;
  bool oneCore = false;
  bool emptyEnvironment = false;
};

// Starts the binary without waiting for it, its standard output and error
// going to those files (created or emptied; "/dev/null" is fine); -1 when it
// could not be started.
pid_t startTool(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
                const ToolLimits& limits = {});

// How a run ended. An Outcome's status is -1 when it ended by a signal
// (signal then says which) or was killed for running too long (killed).
struct LimitedOutcome {
  Outcome outcome;
  int signal = 0;
  bool killed = false;
};

// Waits for a run that startTool started with those files, killing it
// (SIGKILL) when it has not ended within limit; then reads the files that are
// regular files and removes them.
LimitedOutcome finishTool(pid_t pid, std::chrono::milliseconds limit, const std::string& outPath,
                          const std::string& errPath);

// Starts the binary with its streams going to files beside the current
// directory and finishes it within limit.
LimitedOutcome runToolWithin(const std::vector<std::string>& args, std::chrono::milliseconds limit,
                             const ToolLimits& limits = {});

// Runs the binary like runTool, with these limits. Standard output and error
// come back through pipes, so a limit on file sizes does not take the report
// with it.
LimitedOutcome runToolUnder(const std::vector<std::string>& args, const ToolLimits& limits);

// The same under one resource limit.
Outcome runToolWithLimit(const std::vector<std::string>& args, int resource, unsigned long long limit);
#endif
