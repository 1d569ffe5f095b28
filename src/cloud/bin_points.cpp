#include "cloud/bin_points.hpp"

#include "cloud/grid_index.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// The grid cell of a point: the floor of its quotient less the grid offset, plus one, clamped to
// 1 .. count - 2. Below the origin the floor and the truncation differ, but both end on the
// clamp there.
std::size_t binOf(const Vector3& p, double minX, double minY, double g, int offsetX, int offsetY,
                  int countX, int countY)
{
    int cy = static_cast<int>(std::floor((p.y - minY) / g)) - offsetY + 1;
    if (cy < 1)
        cy = 1;
    if (cy >= countY - 1)
        cy = countY - 2;
    int cx = static_cast<int>(std::floor((p.x - minX) / g)) - offsetX + 1;
    if (cx < 1)
        cx = 1;
    if (cx >= countX - 1)
        cx = countX - 2;
    return cellIndex(cx, cy, countY);
}

} // namespace

void binPoints(const PointCloud& cloud, const GridFrame& frame, GridBins& bins)
{
    const double minX = frame.origin.x;
    const double minY = frame.origin.y;
    const double g = frame.gridLength;
    const int offsetX = frame.gridOffsetX;
    const int offsetY = frame.gridOffsetY;
    const int countX = frame.cellCountX;
    const int countY = frame.cellCountY;
    const std::size_t cellCount =
        static_cast<std::size_t>(countX) * static_cast<std::size_t>(countY);
    bins.cellCountX = countX;
    bins.cellCountY = countY;

    // Counting sort in two passes, so every cell lists its points in ascending index order.
    bins.offsets.assign(cellCount + 1, 0);
    bins.indices.resize(cloud.points.size());
    for (const Vector3& p : cloud.points)
        ++bins.offsets[binOf(p, minX, minY, g, offsetX, offsetY, countX, countY) + 1];
    for (std::size_t cell = 0; cell < cellCount; ++cell)
        bins.offsets[cell + 1] += bins.offsets[cell];
    std::vector<std::int32_t> next(bins.offsets.begin(), bins.offsets.end() - 1);
    for (std::size_t i = 0; i < cloud.points.size(); ++i)
    {
        std::size_t cell = binOf(cloud.points[i], minX, minY, g, offsetX, offsetY, countX, countY);
        bins.indices[static_cast<std::size_t>(next[cell]++)] = static_cast<std::int32_t>(i);
    }
}
