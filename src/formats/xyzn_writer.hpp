#pragma once

#include "cloud/point_cloud.hpp"
#include "io/errors.hpp"

#include <filesystem>
#include <string>

// Formats the cloud as xyzn text: the line "# ground <groundHeight>" first, then one line
// "x y z nx ny nz" per point in order. Every number is written in the shortest form that reads
// back as the same double, so reading the text gives the same cloud (bounds included) and the
// ground points' z equals the ground height exactly.
std::string formatXyzn(const PointCloud& cloud);

// Writes formatXyzn(cloud) to `path` through a temporary file beside it that is renamed into
// place only once complete. Throws OutputError.
void writeXyzn(const std::filesystem::path& path, const PointCloud& cloud);
