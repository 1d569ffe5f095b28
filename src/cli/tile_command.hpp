#pragma once

#include "app/settings.hpp"
#include "cli/tile_options.hpp"

// Runs `halvane tile split`, `halvane tile mesh` or `halvane merge` with the run's settings,
// printing errors (and, unless `quiet`, one line of what was done) to standard error. Returns the
// exit status: 0 done, 1 memory ran out, 2 refused or failed.
int runTileCommand(const Settings& settings, const TileOptions& options, bool quiet);
