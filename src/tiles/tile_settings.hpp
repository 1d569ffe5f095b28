#pragma once

#include "tiles/tile_layout.hpp"

#include <string>
#include <utility>
#include <vector>

// The settings every tile runs with, as the manifest records them: `settings` (key, value) but
// for WorkingDir, with the grid as split (GridOrigin, MaxLevel) and the ground as found
// (GroundHeight, last).
std::vector<std::pair<std::string, std::string>>
tileSettings(const std::vector<std::pair<std::string, std::string>>& settings,
             const TileLayout& layout, double groundHeight);

// The ground line that ends every tile input: "# ground <groundHeight>" and its line end, the
// number in the shortest form that reads back to the same double.
std::string groundLineOf(double groundHeight);
