#pragma once

#include "app/run_report.hpp"
#include "app/terminal_progress.hpp"
#include "progress/progress.hpp"

#include <tbb/task_group.h>

#include <chrono>
#include <string>
#include <vector>

struct MemoryClaim; // app/memory_budget.hpp

// Work a file's processing hands off to the threads while it goes on; done at the latest when
// the record is destroyed.
struct BackgroundWork
{
    tbb::task_group group;
    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    ~BackgroundWork() { group.wait(); }
};

// Where a file's processing reports as it goes: the seconds of each stage, the grid it used, and
// the live progress line when there is one. Every field is optional.
struct StageRecorder
{
    std::vector<StageTime>* times = nullptr;
    TerminalProgress* live = nullptr;
    InputReport* report = nullptr; // receives the grid size and depth
    std::chrono::steady_clock::time_point started{};
    // Receives the name of each record as the driver frees it ("normals", "points", "bins",
    // "samples", "pyramid"), prefixed by the stage running then ("quadtree: points").
    std::vector<std::string>* released = nullptr;
    MemoryClaim* memory = nullptr; // the input's share of the memory of a run beside others
    // Where a record no later stage reads may be freed beside the stages that follow (the
    // pyramid beside the writing); without it, and with one thread, it is freed in turn.
    BackgroundWork* background = nullptr;
};

// Closes the stage running in `recorder` (if any) and opens `stage`.
void beginStage(StageRecorder& recorder, const char* stage);

// Closes the stage running in `recorder`.
void endStage(StageRecorder& recorder);

// The Progress of the stage running in `recorder`; silent without a live line.
Progress stageProgress(StageRecorder& recorder);
