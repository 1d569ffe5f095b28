#pragma once

#include "app/file_job.hpp"
#include "app/memory_budget.hpp"
#include "app/run_report.hpp"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <vector>

// Runs input `i` of a run: fills `report`, prints its lines to `out`, takes `memory` as its share
// of the run's memory when it runs beside others (null when alone). Returns false when memory ran
// out and the run must stop.
using RunInput =
    std::function<bool(std::size_t i, InputReport& report, std::FILE* out, MemoryClaim* memory)>;

// The threads of the run: `requested`, or every core the process may use when 0, at most as many
// as the address-space limit (ulimit -v) leaves room for. Each thread takes address space of its
// own: a stack, and a heap arena of the allocator (64 MB reserved), so a run under a tight limit
// would fail to start its threads, or run out of memory where one thread would not.
int threadsToUse(int requested);

// Runs inputs 0 .. count-1 one after the other, printing as they go. Stops after an input that
// ran out of memory. Returns the number of inputs run, that one included.
std::size_t runInTurn(std::size_t count, const RunInput& runInput,
                      std::vector<InputReport>& reports);

// Runs the inputs on `threadCount` threads, a few at a time (as many as fill the threads in the
// fewest rounds that the memory room allows), each in a oneTBB arena of its share of the threads,
// started in input order while the memory budget of the run admits them (see memory_budget.hpp;
// one input always runs). Prints each input's lines in input order, as a run in turn would, and
// stops starting inputs after one that ran out of memory. Returns the number of inputs whose
// results count: all, or those up to the one that ran out of memory.
std::size_t runConcurrently(const std::vector<FileJob>& jobs, int threadCount,
                            const RunInput& runInput, std::vector<InputReport>& reports);
