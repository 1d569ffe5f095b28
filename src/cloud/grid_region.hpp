#pragma once

#include <cstdint>
#include <limits>

// A rectangle of grid points counted in grid steps from a fixed grid origin (global indices: local
// grid point x is global x + gridOffsetX): minX <= x < maxX and minY <= y < maxY. The default
// holds every grid point.
struct GridRegion
{
    std::int64_t minX = std::numeric_limits<std::int64_t>::min();
    std::int64_t minY = std::numeric_limits<std::int64_t>::min();
    std::int64_t maxX = std::numeric_limits<std::int64_t>::max();
    std::int64_t maxY = std::numeric_limits<std::int64_t>::max();
};

constexpr bool regionHolds(const GridRegion& region, std::int64_t x, std::int64_t y)
{
    return x >= region.minX && x < region.maxX && y >= region.minY && y < region.maxY;
}
