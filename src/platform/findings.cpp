/*
 * Collects errors and warnings per input, possibly from several threads, and orders them by input,
 * pass, line and then order of recording. The recording functions end in one locked step that
 * counts the finding and stores it. With readOn set, failures are kept as text to be listed later;
 * otherwise the exception itself is kept and a checkpoint throws the earliest. Checkpoints and
 * queries take no lock, so nothing may be recording while they run.
 */
#include "platform/findings.h"

#include <algorithm>
#include <new>
#include <tuple>
#include <utility>

#include "platform/error.h"

namespace {

bool toldBefore(const Finding& a, const Finding& b) {
  return std::tie(a.at.input, a.at.pass, a.at.line, a.sequence) <
         std::tie(b.at.input, b.at.pass, b.at.line, b.sequence);
}

InputFindings& slotOf(Findings& findings, std::size_t input) { return findings.inputs[input]; }

// Keeps of each kind only the earliest `kept`, so that a file failing on
// every one of a million lines holds no million messages.
void prune(InputFindings& slot, std::size_t kept) {
  std::sort(slot.earliest.begin(), slot.earliest.end(), toldBefore);
  std::size_t errors = 0, warnings = 0;
  std::erase_if(slot.earliest, [&](const Finding& f) { return ++(f.warning ? warnings : errors) > kept; });
}

void record(Findings& findings, Finding finding) {
  const std::lock_guard<std::mutex> hold(findings.lock);
  InputFindings& slot = slotOf(findings, finding.at.input);
  // Counts what prune later drops too, so the totals stay exact.
  ++(finding.warning ? slot.warnings : slot.errors);
  finding.sequence = findings.sequence++;
  slot.earliest.push_back(std::move(finding));
  // The slack saves a sort per finding: with kept 10, the 49th entry triggers a prune to at most
  // 20.
  if (slot.earliest.size() > 4 * findings.kept + 8) prune(slot, findings.kept);
}

}  // namespace

void recordFailure(Findings& findings, const FindingAt& at, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OutOfMemory&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    Finding finding{at, 0, false, findings.readOn ? e.what() : std::string(), findings.readOn ? nullptr : failure};
    record(findings, std::move(finding));
  }
}

void recordFinding(Findings& findings, const FindingAt& at, std::string message, bool warning) {
  record(findings, Finding{at, 0, warning, std::move(message), nullptr});
}

void recordLikelyMistake(const LikelyMistakes& mistakes, const FindingAt& at, const std::string& where,
                         const std::string& text) {
  if (mistakes.refused) {
    recordFinding(*mistakes.findings, at, where + text + " (--strict)");
  } else {
    recordFinding(*mistakes.findings, at, where + "warning: " + text, true);
  }
}

bool before(const FindingAt& a, const FindingAt& b) {
  return std::tie(a.input, a.pass, a.line) < std::tie(b.input, b.pass, b.line);
}

namespace {

const Finding* earliestFailure(Findings& findings) {
  const Finding* earliest = nullptr;
  for (auto& [input, slot] : findings.inputs) {
    for (const Finding& f : slot.earliest) {
      if (!f.warning && (earliest == nullptr || toldBefore(f, *earliest))) earliest = &f;
    }
  }
  return earliest;
}

[[noreturn]] void rethrow(const Finding& finding) {
  if (finding.failure) std::rethrow_exception(finding.failure);
  throw Error(finding.message);
}

}  // namespace

void checkpoint(Findings& findings) {
  if (findings.readOn) return;
  if (const Finding* earliest = earliestFailure(findings)) rethrow(*earliest);
}

void checkpoint(Findings& findings, const FindingAt& stillToCome) {
  if (findings.readOn) return;
  const Finding* earliest = earliestFailure(findings);
  // A failure in input 2 waits while input 1 is still to come, since that could yet fail earlier.
  if (earliest != nullptr && before(earliest->at, stillToCome)) rethrow(*earliest);
}

const InputFindings& findingsOf(Findings& findings, std::size_t input) {
  InputFindings& slot = slotOf(findings, input);
  // Between prunes the list is unsorted and may exceed the limit.
  prune(slot, findings.kept);
  return slot;
}

bool anyErrors(Findings& findings, std::size_t input) {
  const auto at = findings.inputs.find(input);
  return at != findings.inputs.end() && at->second.errors > 0;
}

void reportLine(LineReport* report, std::size_t number) {
  // Rethrows the exception being handled, so this must be called from inside a catch block.
  if (report == nullptr || !report->readsOn()) throw;
  try {
    throw;
  } catch (const Error& failure) {
    Findings& findings = *report->findings;
    record(findings, Finding{{report->input, Pass::reading, number}, 0, false, failure.what(), nullptr});
    // Taken only after record has released the same mutex, which cannot be locked twice by one
    // thread.
    const std::lock_guard<std::mutex> hold(findings.lock);
    report->failedLines.push_back(number);
  }
}
