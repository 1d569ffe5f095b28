#pragma once

#include "cloud/vector3.hpp"
#include "progress/progress.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The oriented points of one input file.
struct PointCloud
{
    std::vector<Vector3> points;  // positions, in file order
    std::vector<Vector3> normals; // parallel to points, stored as read (not normalised)
    Vector3 boundsMin{1e10, 1e10, 1e10};
    Vector3 boundsMax{-1e10, -1e10, -1e10};
    double groundHeight = 0.0; // from the last ground line; see ReadReport::hasGround
};

// Grows the cloud's bounds to hold `p`. Strict comparisons: the first point sets both corners
// (the initial bounds are inverted).
inline void extendBounds(PointCloud& cloud, const Vector3& p)
{
    if (p.x < cloud.boundsMin.x)
        cloud.boundsMin.x = p.x;
    if (p.x > cloud.boundsMax.x)
        cloud.boundsMax.x = p.x;
    if (p.y < cloud.boundsMin.y)
        cloud.boundsMin.y = p.y;
    if (p.y > cloud.boundsMax.y)
        cloud.boundsMax.y = p.y;
    if (p.z < cloud.boundsMin.z)
        cloud.boundsMin.z = p.z;
    if (p.z > cloud.boundsMax.z)
        cloud.boundsMax.z = p.z;
}

// A file that cannot be read, or whose content is refused as a whole.
struct InputError
{
    std::string file;
    long line = 0; // 0 when the error concerns no particular line
    std::string reason;
};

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
