#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The point indices of every grid cell, stored as one array: the points of cell (cx, cy) at
// cellIndex(cx, cy, cellCountY) are indices[offsets[i] .. offsets[i + 1]), ascending.
struct GridBins
{
    std::int32_t cellCountX = 0;
    std::int32_t cellCountY = 0;
    std::vector<std::int32_t> offsets; // cell count + 1 entries
    std::vector<std::int32_t> indices; // one entry per point
};

// The points of grid cell (cx, cy); empty when the cell lies outside the grid.
std::span<const std::int32_t> pointsInCell(const GridBins& bins, int cx, int cy);
