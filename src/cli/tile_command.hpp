#pragma once

#include "app/run_options.hpp"
#include "app/settings.hpp"
#include "cli/tile_options.hpp"

// Runs `halvane tile split`, `halvane tile mesh` or `halvane merge` with the run's settings and
// the run options they give (runOptionsOf), printing errors (and, unless `quiet`, one line of what
// was done) to standard error. The split reads `runOptions` and records `settings` as text in its
// manifest; a tile task lays the manifest's settings over `settings` (runTile). Returns the exit
// status: 0 done, 1 memory ran out, 2 refused or failed.
int runTileCommand(const Settings& settings, const RunOptions& runOptions,
                   const TileOptions& options, bool quiet);
