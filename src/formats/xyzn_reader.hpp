#pragma once

#include "cloud/point_cloud.hpp"
#include "io/errors.hpp"
#include "progress/progress.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// What the reader noticed beyond the points themselves.
struct ReadReport
{
    bool hasGround = false;       // at least one ground line carried a number
    std::size_t skippedLines = 0; // non-blank data lines that were not six finite numbers
    long firstSkippedLine = 0;    // 1-based line number of the first of them
};

// Reads an xyzn file into `cloud`. A UTF-8 byte-order mark at the start is skipped. A line that
// starts with '#' is a comment, unless it is a ground line: '#', spaces or tabs, "ground", spaces
// or tabs, the ground height (text after the number is ignored). Other lines are points: six
// numbers separated by white space. Throws InputError when the file cannot be opened or read.
ReadReport readPointCloud(PointCloud& cloud, const std::filesystem::path& path,
                          const Progress& progress = {});

// The reader that reads and parses slices of about `blockBytes` of a regular file in parallel
// (each slice the lines that start in it) and joins them in file order; readPointCloud takes it
// when more than one thread may run. A pipe or other stream is read in turn. The result is that
// of the single-threaded reader for every block size.
ReadReport readPointCloudInBlocks(PointCloud& cloud, const std::filesystem::path& path,
                                  std::size_t blockBytes, const Progress& progress = {});

// Reads xyzn text held in memory (the same rules as the file reader).
ReadReport readPointCloudText(PointCloud& cloud, std::string_view text);

// The refusal of the xyzn file `file` that holds points but no ground line (ReadReport::hasGround
// false): without the ground height its points cannot be meshed.
InputError missingGroundLine(const std::string& file);
