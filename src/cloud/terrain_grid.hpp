#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The ground of a scene as a height per square cell, world coordinates: cell (cx, cy) covers
// origin + [cx, cx + 1) x [cy, cy + 1) cellSide and holds its height at its centre, at
// heights[cx * countY + cy]. Every cell has a height (measured or filled). Empty for a cloud on a
// flat ground.
struct TerrainGrid
{
    double originX = 0.0;
    double originY = 0.0;
    double cellSide = 1.0;
    std::int32_t countX = 0;
    std::int32_t countY = 0;
    std::vector<double> heights;
    // The bottom of the solid: below every terrain height.
    double baseHeight = 0.0;
    // A surface standing more than this above the terrain is a roof.
    double roofLift = 0.5;
};

inline bool hasTerrain(const TerrainGrid& grid)
{
    return !grid.heights.empty();
}

inline double terrainCellHeight(const TerrainGrid& grid, std::int32_t cx, std::int32_t cy)
{
    return grid.heights[static_cast<std::size_t>(cx) * static_cast<std::size_t>(grid.countY) +
                        static_cast<std::size_t>(cy)];
}

// The terrain height at world (x, y): bilinear between the four nearest cell centres, the
// nearest edge of the grid for a point beyond the outer centres. Requires hasTerrain.
inline double terrainHeightAt(const TerrainGrid& grid, double x, double y)
{
    const double u = std::clamp((x - grid.originX) / grid.cellSide - 0.5, 0.0,
                                static_cast<double>(grid.countX - 1));
    const double v = std::clamp((y - grid.originY) / grid.cellSide - 0.5, 0.0,
                                static_cast<double>(grid.countY - 1));
    const auto x0 = std::min(static_cast<std::int32_t>(u), grid.countX - 1);
    const auto y0 = std::min(static_cast<std::int32_t>(v), grid.countY - 1);
    const std::int32_t x1 = std::min(x0 + 1, grid.countX - 1);
    const std::int32_t y1 = std::min(y0 + 1, grid.countY - 1);
    const double fx = u - x0;
    const double fy = v - y0;
    const double low =
        terrainCellHeight(grid, x0, y0) * (1.0 - fx) + terrainCellHeight(grid, x1, y0) * fx;
    const double high =
        terrainCellHeight(grid, x0, y1) * (1.0 - fx) + terrainCellHeight(grid, x1, y1) * fx;
    return low * (1.0 - fy) + high * fy;
}
