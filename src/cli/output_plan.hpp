#pragma once

#include "app/file_job.hpp"
#include "cli/command_line.hpp"

#include <string>
#include <vector>

// Whether the output of `job` exists and is not older than its input and the settings file.
bool outputIsUpToDate(const FileJob& job, const std::string& configPath);

// Gives every job its output path and refuses the plans that cannot work. Returns an error
// message or an empty string.
std::string planOutputs(const CommandLine& commandLine, std::vector<FileJob>& jobs);

// For each job, whether an earlier job writes the same output (compared as absolute, normalised
// paths): 1 for such a repeat, which the run refuses, else 0.
std::vector<char> repeatedOutputs(const std::vector<FileJob>& jobs);
