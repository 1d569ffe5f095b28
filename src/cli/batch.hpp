#pragma once

// The whole run as the command line asks for it: options, settings, every input in turn, the
// report. Returns the exit status: 0 when every input was meshed (or skipped as up to date), 1
// when memory ran out, 2 when the command line, the settings or at least one input was refused
// or failed (the other inputs are still processed).
int runBatch(int argc, char** argv);
