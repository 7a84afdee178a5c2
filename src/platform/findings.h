#pragma once

#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// What the readers and the passes of a run find wrong with its inputs,
// gathered in one place. A run stops at the first finding of a reader and
// fails with the earliest one at the end of a stage; a check reads on and
// lists them all.

// The order in which findings are told: by input (the run's reading order:
// the arrays by layer, then the tables), within an input by the pass that
// found it, then by line (0 for the file as a whole), then as found.
enum class Pass : unsigned char {
  reading,    // reading the file itself
  layout,     // what its lines say together (sizes, repeated rows)
  positions,  // where its rows lie in the arrays
  totals,     // the totals of its cells
  lookups,    // the share of each well
  names,      // its well names against each other
};

struct FindingAt {
  std::size_t input = 0;
  Pass pass = Pass::reading;
  std::size_t line = 0;
};

// A line that a file failing as a whole is told at, after every line of it.
inline constexpr std::size_t kAfterEveryLine = static_cast<std::size_t>(-1);

bool before(const FindingAt& a, const FindingAt& b);

struct Finding {
  FindingAt at;
  std::size_t sequence = 0;       // the order found, among findings of one place
  bool warning = false;           // a check's warning, not a failure of a run
  std::string message;            // complete, as a run would fail with it
  std::exception_ptr failure;     // for a run: the failure itself, rethrown as it was
};

// The findings of each input: how many of each kind, and the earliest few.
struct InputFindings {
  std::size_t errors = 0;
  std::size_t warnings = 0;
  std::vector<Finding> earliest;  // in the order told, at most `kept` of each kind
};

struct Findings {
  bool readOn = false;    // a check: every finding is kept and reading goes on
  std::size_t kept = 1;   // findings of each kind kept per input
  std::mutex lock;        // findings may come from several threads at once
  std::map<std::size_t, InputFindings> inputs;  // by input
  std::size_t sequence = 0;
};

// A run's findings: the first failure of each input, the earliest thrown.
inline Findings stopAtFirst() { return Findings{}; }

// A check's: every one, the earliest `kept` of each kind listed per input.
inline Findings listAll(std::size_t kept) { return Findings{true, kept, {}, {}, 0}; }

// Records a failure of the job reading or judging the input at at: for a run,
// the failure itself; for a check, its message (a std::exception's what()).
// Running out of memory is never a finding: it is rethrown.
void recordFailure(Findings& findings, const FindingAt& at, std::exception_ptr failure);

// Records a check's error or warning.
void recordFinding(Findings& findings, const FindingAt& at, std::string message, bool warning = false);

// The end of a stage: rethrows the earliest failure recorded, if any. With
// stillToCome, what later stages may yet find, only a failure before it: one
// no later finding can precede. A check's findings read on: nothing is thrown.
void checkpoint(Findings& findings);
void checkpoint(Findings& findings, const FindingAt& stillToCome);

// Whether anything was recorded for the input, and what: errors and warnings
// counted, the kept ones in the order told.
const InputFindings& findingsOf(Findings& findings, std::size_t input);
bool anyErrors(Findings& findings, std::size_t input);

// Where a reader tells of a line it cannot read, and of its heading line,
// which it judges as a data line when it has a report. Without a list (a run)
// the failure is thrown and ends the reading; with one (a check) it is
// recorded and the reader goes on with the next line.
struct LineReport {
  Findings* findings = nullptr;
  std::size_t input = 0;
  std::vector<std::size_t> failedLines;  // every line told of, in any order
  std::string heading;                   // the heading line, which a run never interprets
  bool headingReadsAsData = false;       // it reads as a data line would
  std::size_t headingValues = 0;         // of an array's: the numbers it holds

  bool readsOn() const { return findings != nullptr; }
};

// A reader's report of the input into findings.
inline LineReport reportInto(Findings& findings, std::size_t input) {
  LineReport report;
  report.findings = &findings;
  report.input = input;
  return report;
}

// Where what a run takes, but that is most likely a mistake, is told: a
// check's warning ("WHERE warning: TEXT"), or the failure of a strict run,
// which refuses it ("WHERE TEXT (--strict)").
struct LikelyMistakes {
  Findings* findings;
  bool refused;
};

// Tells the likely mistake of text at at; where is lineWhere(path, line), or
// "PATH: " for the file as a whole.
void recordLikelyMistake(const LikelyMistakes& mistakes, const FindingAt& at, const std::string& where,
                         const std::string& text);

// Tells report of line number's failure: rethrows it for a run, records it
// for a check. Call from inside a catch block.
void reportLine(LineReport* report, std::size_t number);
