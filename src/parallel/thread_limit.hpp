#pragma once

// The number of threads the whole process may use at once, a process-wide setting: every
// parallel stage runs in oneTBB's pool, which this limit caps. With a limit of 1 the stages take
// their single-threaded paths. Output never depends on the limit.

// Caps the pool at `threads` until the next call; 0 lifts the cap (oneTBB's default). Call it
// from the main thread, not while parallel work runs.
void setThreadLimit(int threads);

// The threads the calling code may use: the cap in force (the last setThreadLimit, else the cores
// oneTBB found), or fewer inside a oneTBB arena that holds fewer (an input meshed beside others
// runs in one).
int threadLimit();
