#pragma once

#include "tiles/tile_layout.hpp"
#include "tiles/tile_manifest.hpp"

#include <cstddef>
#include <string>

// The stem of the names of tile `key`'s files: "tile_<x>_<y>".
std::string tileName(const TileKey& key);

// The manifest entry of tile `key`, whose input `file` holds `points` of which `corePoints` lie in
// its core: the names of its mesh and report, its core and ring bounds (world x and y) and the
// grid points it owns. The index and the pieces are left to the caller.
TileEntry tileEntry(const TileLayout& layout, const TileKey& key, std::size_t points,
                    std::size_t corePoints, const std::string& file);
