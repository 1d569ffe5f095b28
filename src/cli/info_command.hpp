#pragma once

#include "cli/info_options.hpp"

// Runs `halvane info`: summarises every input of `options` in turn (summarizeInput) and prints a
// block of text per file, or with --json one JSON array of an object per file, on standard
// output. A file that cannot be read is reported on standard error, naming it, and left out; the
// others are still summarised. Returns the exit status: 0 every file was read, 1 memory ran out,
// 2 at least one file failed.
int runInfoCommand(const InfoOptions& options);
