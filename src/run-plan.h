#pragma once

#include <cstddef>
#include <cstdint>

#include "input/inputs.h"
#include "platform/parallel.h"

// What a run may find of its inputs before it opens any, and what it plans
// from that: how much memory it needs and how many threads it starts.
struct InputSurvey {
  bool pipeOrDevice = false;       // some input may block or never end
  bool tablePipeOrDevice = false;  // some table may
  std::int64_t arraysPresent = 0;  // arrays 1 .. this exist; a run fails at the next
  std::uint64_t arrayBytes = 0;    // the sizes of those arrays, added up
  std::uint64_t tableBytes = 0;    // the sizes of the four tables, added up
};

// The inputs in the order a run one step at a time reads them: the arrays up
// to the first that is missing, where such a run fails, and a batch beyond it
// (as many as a run may have started by then), then the tables.
InputSurvey surveyInputs(const Inputs& inputs);

// The threads the inputs can keep busy: one per so many bytes of input, one
// at least.
std::size_t threadsTheWorkKeepsBusy(const InputSurvey& survey);

// The cores of these that other work leaves idle (otherRunnable threads
// running or ready to run elsewhere), one at least: a run beside a crowd of
// runs on every core (a calibration's agents) takes its own core alone,
// since threads beyond it would only wait for their turn.
std::size_t idleCores(std::size_t cores, std::size_t otherRunnable);

// The threads a run of the surveyed inputs plans, from the cores it may use,
// the threads its inputs keep busy, the cores other work leaves idle, its
// memory limits and the sizes of its inputs; from now on coreCount() is at
// most that.
std::size_t plannedThreadsFor(const InputSurvey& survey);

// The threads a run should use, decided before any is started: the cores it
// may use, fewer when the memory limits leave room for less than each
// thread's own cost (its stack, its allocator arena, its read buffers) on
// top of what one thread alone needs (estimated as memoryNeeded, from the
// inputs' sizes), and 1 when they leave none.
std::size_t plannedThreads(std::size_t cores, const MemoryLimits& limits, std::uint64_t memoryNeeded);
