#include "run/run-tool.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "test-dir.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

// Made absolute before any test moves into its own directory.
const std::string kBinary = fs::absolute(PM_BINARY).string();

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
// Starts the binary by posix_spawn: the descriptors moved in place, the
// others closed where the C library can (glibc 2.34 on), the ending signals
// at their defaults.
pid_t spawnBinary(char** argv, char** environment, int outFd, int errFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kBinary.c_str(), &actions, &attributes, argv, environment);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// The one way the binary is started here. Without limits or a core to set,
// by posix_spawn, which is far cheaper than fork in a test process of much
// memory (under the sanitizers most of all), so that a run takes as long
// when started as when it is timed. Otherwise by fork and exec: the child
// moves the descriptors in place, closes the others, sets the limits and the
// signals and starts the binary, with only calls that are safe between fork
// and exec; everything else is made ready before.
pid_t launch(const std::vector<std::string>& args, int outFd, int errFd, const ToolLimits& limits) {
  std::vector<char*> argv{const_cast<char*>(kBinary.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char* noEnvironment[] = {nullptr};
  char** environment = limits.emptyEnvironment ? noEnvironment : environ;
  if (limits.resources.empty() && !limits.oneCore) return spawnBinary(argv.data(), environment, outFd, errFd);

  std::vector<std::pair<decltype(RLIMIT_FSIZE), rlimit>> bounds;
  for (const auto& [resource, limit] : limits.resources) {
    // glibc has an enumeration of its own for the resources.
    bounds.push_back({static_cast<decltype(RLIMIT_FSIZE)>(resource),
                      rlimit{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)}});
  }
#ifdef __linux__
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (limits.oneCore) {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (::sched_getaffinity(0, sizeof all, &all) == 0) {
      for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &all)) {
          CPU_SET(c, &cores);
          break;
        }
      }
    }
  }
#endif
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);

  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(127);
  // Nothing else of this process goes along (a test runner may have handed
  // it descriptors), so that a limit on open files counts only the binary's.
  for (int fd = 3; fd < 4096; ++fd) ::close(fd);
#ifdef __linux__
  if (limits.oneCore && ::sched_setaffinity(0, sizeof cores, &cores) != 0) ::_exit(127);
#endif
  for (const auto& [which, bound] : bounds) {
    if (::setrlimit(which, &bound) != 0) ::_exit(127);
  }
  // The ending signals as a process started from a terminal or a batch
  // system has them.
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &byDefault, nullptr);
  ::execve(kBinary.c_str(), argv.data(), environment);
  ::_exit(127);
}

int spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath) {
  const pid_t pid = startTool(args, outPath, errPath);
  if (pid < 0) return -1;
  int wstatus = 0;
  if (::waitpid(pid, &wstatus, 0) != pid) return -1;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

std::string consoleText(std::string text) { return text; }
#endif

}  // namespace

Outcome runTool(const std::vector<std::string>& args, std::string outPath) {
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

#ifndef _WIN32
pid_t startTool(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
                const ToolLimits& limits) {
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = out >= 0 && err >= 0 ? launch(args, out, err, limits) : -1;
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
  return pid;
}

namespace {

// The text of a file a run wrote, which is then removed; "" for anything
// else (/dev/null).
std::string takeFile(const std::string& path) {
  if (!fs::is_regular_file(path)) return "";
  std::string text = readFile(path);
  fs::remove(path);
  return text;
}

}  // namespace

LimitedOutcome finishTool(pid_t pid, std::chrono::milliseconds limit, const std::string& outPath,
                          const std::string& errPath) {
  LimitedOutcome result{{-1, "", ""}, 0, false};
  if (pid > 0) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int wstatus = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(pid, &wstatus, WNOHANG)) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        waited = ::waitpid(pid, &wstatus, 0);
        result.killed = true;
        break;
      }
      ::usleep(1000);
    }
    if (waited == pid && !result.killed) {
      if (WIFEXITED(wstatus)) result.outcome.status = WEXITSTATUS(wstatus);
      if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    }
  }
  result.outcome.out = takeFile(outPath);
  result.outcome.err = takeFile(errPath);
  return result;
}

LimitedOutcome runToolWithin(const std::vector<std::string>& args, std::chrono::milliseconds limit,
                             const ToolLimits& limits) {
  const std::string base = fs::current_path().string();
  const std::string outPath = base + ".stdout", errPath = base + ".stderr";
  return finishTool(startTool(args, outPath, errPath, limits), limit, outPath, errPath);
}

Outcome runToolWithLimit(const std::vector<std::string>& args, int resource, unsigned long long limit) {
  return runToolUnder(args, {{{resource, limit}}, false, false}).outcome;
}

LimitedOutcome runToolUnder(const std::vector<std::string>& args, const ToolLimits& limits) {
  int out[2], err[2];
  if (::pipe(out) != 0) return {{-1, "", ""}, 0, false};
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return {{-1, "", ""}, 0, false};
  }
  const pid_t pid = launch(args, out[1], err[1], limits);
  ::close(out[1]);
  ::close(err[1]);
  LimitedOutcome result{{-1, "", ""}, 0, false};
  Outcome& o = result.outcome;
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&o.out, &o.err};
  for (int open = pid > 0 ? 2 : 0; open > 0;) {
    if (::poll(streams, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(streams[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        streams[i].fd = -1;
        --open;
      }
    }
  }
  ::close(out[0]);
  ::close(err[0]);
  int wstatus = 0;
  if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid) {
    if (WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  }
  return result;
}
#endif
