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
