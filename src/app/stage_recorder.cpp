/*
 * Times consecutive stages: opening one closes the one before, and the last entry of the
 * recorder's times belongs to the running stage.
 */
#include "app/stage_recorder.hpp"

void beginStage(StageRecorder& recorder, const char* stage)
{
    endStage(recorder);
    if (recorder.times)
        recorder.times->push_back(StageTime{stage, 0.0});
    recorder.started = std::chrono::steady_clock::now();
    if (recorder.live)
        startStage(*recorder.live, stage);
}

void endStage(StageRecorder& recorder)
{
    if (recorder.times && !recorder.times->empty() &&
        recorder.started != std::chrono::steady_clock::time_point{})
        recorder.times->back().seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - recorder.started)
                .count();
    // The zero time point marks that no stage is running, so a second call leaves the recorded
    // seconds alone.
    recorder.started = {};
}

Progress stageProgress(StageRecorder& recorder)
{
    return recorder.live ? progressOf(*recorder.live) : Progress{};
}
