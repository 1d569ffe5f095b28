#pragma once

// How far a long stage has come, for a live progress line. Stages call reportProgress now and
// then (per block or per row, not per point); the receiver throttles what it shows.
struct Progress
{
    void (*callback)(void* user, double fraction) = nullptr; // fraction in [0, 1]
    void* user = nullptr;
};

inline void reportProgress(const Progress& progress, double fraction)
{
    if (progress.callback)
        progress.callback(progress.user, fraction);
}
