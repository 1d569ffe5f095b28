#pragma once

// Exit statuses of a run.
inline constexpr int kExitSuccess = 0;     // every input found produced its OBJ
inline constexpr int kExitOutOfMemory = 1; // the run ended because memory ran out
inline constexpr int kExitFailure = 2;     // a refused configuration or input, or no input found
// A run ended by SIGINT or SIGTERM exits with 128 + the signal number (installInterruptHandlers).
