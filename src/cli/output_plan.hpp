#pragma once

#include "app/file_job.hpp"
#include "cli/command_line.hpp"

#include <string>
#include <vector>

// The system --crs names into `crs`: "EPSG:N" (already checked by the command line), or the WKT
// in the file of that name. Returns an error message or an empty string.
std::string crsOfOption(const std::string& text, CoordinateSystem& crs);

// Whether the output of `job` exists and is not older than its input and the settings file.
bool outputIsUpToDate(const FileJob& job, const std::string& configPath);

// The mesh format the command line asks for: --format, else the one the extension of -o names
// (.ply, .glb, any case), else OBJ.
OutputFormat chosenOutputFormat(const CommandLine& commandLine);

// Refuses a file option whose extension (compared case-insensitively) contradicts what goes into
// the file: -o (.obj, .ply or .glb, and that of --format when given), --preview (.png),
// --save-points (.xyzn) and the -o of merge (.obj). A name without an extension is taken as it
// is; --report takes any name. Returns a message naming the option, the extension and the format,
// or an empty string.
std::string outputNameError(const CommandLine& commandLine);

// Gives every job its output path and refuses the plans that cannot work. Returns an error
// message or an empty string.
std::string planOutputs(const CommandLine& commandLine, std::vector<FileJob>& jobs);

// For each job, whether an earlier job writes the same output (compared as absolute, normalised
// paths): 1 for such a repeat, which the run refuses, else 0.
std::vector<char> repeatedOutputs(const std::vector<FileJob>& jobs);
