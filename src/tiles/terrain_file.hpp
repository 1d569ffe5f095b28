#pragma once

#include "cloud/terrain_grid.hpp"
#include "io/errors.hpp"

#include <filesystem>
#include <string>

// The terrain model of a split in terrain mode, which every tile reads to label its faces: a
// first line "halvane-terrain 1", a line of originX originY cellSide countX countY baseHeight
// roofLift, then one height a line in the order of TerrainGrid::heights, every number in the
// shortest text that reads back to the same double.
std::string formatTerrainFile(const TerrainGrid& grid);

// Reads a terrain file. Throws InputError naming the file (and the line) for one that cannot be
// read or is not whole.
TerrainGrid readTerrainFile(const std::filesystem::path& path);
