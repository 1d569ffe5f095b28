#include "cloud/grid_frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

std::int64_t cellCountFor(double extent, double gridLength)
{
    double quotient = extent / gridLength;
    // The count must fit a 32-bit int together with the three extra cells.
    constexpr double kLimit = static_cast<double>(std::numeric_limits<std::int32_t>::max() - 3);
    if (!(quotient >= 0.0 && quotient < kLimit))
        return -1;
    return static_cast<std::int64_t>(quotient) + 3;
}

int depthFor(int m)
{
    int bits = 0;
    while (m > 0)
    {
        ++bits;
        m >>= 1;
    }
    return bits;
}

void sizeSampleGrid(GridFrame& frame)
{
    frame.depth =
        std::max(depthFor(std::max(frame.cellCountX, frame.cellCountY) - 1), frame.maxLevel);
    frame.gridSize = (1 << frame.depth) + 1;
}

namespace
{

// Level-k cells along one axis that touch the data: ceil(n / 2^k) of the n = cellCount - 2
// level-0 cells that may hold points or raised corners.
std::int32_t dataCells(std::int32_t cellCount, int level)
{
    const std::int64_t n = std::max<std::int64_t>(1, cellCount - 2);
    return static_cast<std::int32_t>((n + (std::int64_t{1} << level) - 1) >> level);
}

std::int32_t storedCells(std::int32_t cellCount, int depth, int level)
{
    if (level >= depth)
        return 1;
    const std::int64_t side = std::int64_t{1} << (depth - level);
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(side, 2 * std::int64_t{dataCells(cellCount, level + 1)}));
}

} // namespace

std::int32_t storedColumns(const GridFrame& frame, int level)
{
    return storedCells(frame.cellCountX, frame.depth, level);
}

std::int32_t storedRows(const GridFrame& frame, int level)
{
    return storedCells(frame.cellCountY, frame.depth, level);
}

namespace
{

// The first and last grid steps from `origin` covering [low, high], the first moved down to a
// multiple of `block`; false when they do not fit the grid's 32-bit counts.
bool coveringSteps(double low, double high, double origin, double g, std::int64_t block,
                   std::int64_t& first, std::int64_t& last)
{
    constexpr double kLimit = static_cast<double>(std::numeric_limits<std::int32_t>::max() / 2);
    const double q0 = std::floor((low - origin) / g);
    const double q1 = std::floor((high - origin) / g);
    if (!(std::abs(q0) < kLimit && std::abs(q1) < kLimit))
        return false;
    first = static_cast<std::int64_t>(q0);
    last = static_cast<std::int64_t>(q1);
    // Floor division, so that grid steps below the origin round down as well.
    first = (first >= 0 ? first / block : -((-first + block - 1) / block)) * block;
    return last - first + 3 < std::numeric_limits<std::int32_t>::max();
}

} // namespace

GridCounts placeGrid(const PointCloud& cloud, double gridLength, const GridAnchor& anchor,
                     GridFrame& frame)
{
    frame.groundHeight = cloud.groundHeight;
    frame.gridLength = gridLength;
    frame.maxLevel = anchor.maxLevel;
    frame.gridOffsetX = frame.gridOffsetY = 0;
    frame.fixedOrigin = anchor.fixedOrigin;
    if (!anchor.fixedOrigin)
    {
        frame.origin = cloud.boundsMin;
        return {cellCountFor(cloud.boundsMax.x - cloud.boundsMin.x, gridLength),
                cellCountFor(cloud.boundsMax.y - cloud.boundsMin.y, gridLength)};
    }
    frame.origin = {anchor.originX, anchor.originY, cloud.groundHeight};
    const std::int64_t block = anchor.maxLevel > 0 ? std::int64_t{1} << anchor.maxLevel : 1;
    GridCounts counts;
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (coveringSteps(cloud.boundsMin.x, cloud.boundsMax.x, anchor.originX, gridLength, block,
                      first, last))
    {
        frame.gridOffsetX = static_cast<std::int32_t>(first);
        counts.x = last - first + 3;
    }
    if (coveringSteps(cloud.boundsMin.y, cloud.boundsMax.y, anchor.originY, gridLength, block,
                      first, last))
    {
        frame.gridOffsetY = static_cast<std::int32_t>(first);
        counts.y = last - first + 3;
    }
    return counts;
}
