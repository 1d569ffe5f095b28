#pragma once

#include <string>

// The expected failures of a run, each thrown by the code that finds it and caught once: per
// input by the file job (InputError, OutputError), before any input by the front door
// (ConfigError, UsageError). None of them is a bug; each carries the message a user reads.

// A file that cannot be read, or whose content is refused as a whole.
struct InputError
{
    std::string file;
    long line = 0; // 0 when the error concerns no particular line
    std::string reason;
};

// An output that could not be written completely.
struct OutputError
{
    std::string file;
    std::string reason;
};

// A configuration value that the pipeline cannot work with.
struct ConfigError
{
    std::string file;
    std::string key;
    std::string reason;
};

// A command line that cannot be followed: an unknown option or a malformed value.
struct UsageError
{
    std::string message; // one line, without the hint to --help
};
