#include "cloud/grid_frame.hpp"

#include <algorithm>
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
    frame.depth = depthFor(std::max(frame.cellCountX, frame.cellCountY) - 1);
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
