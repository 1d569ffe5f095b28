#pragma once

#include "cloud/raw_points.hpp"
#include "io/errors.hpp"

#include <filesystem>
#include <string_view>

// Reads a plain text file of points, one "x y z" per line, into `points` (no normals, no
// classes). Further columns are ignored. A line whose first character is '#' is a comment and a
// blank line is ignored; any other line that does not begin with three finite numbers is left
// out and counted in skippedPoints (the first one's line in firstSkippedLine). Throws InputError
// when the file cannot be opened or read.
void readXyz(RawPoints& points, const std::filesystem::path& path);

// The same for text held in memory.
void readXyzText(RawPoints& points, std::string_view text);
