#include "cloud/meshing_context.hpp"

#include "cloud/grid_index.hpp"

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

std::span<const std::int32_t> pointsInCell(const MeshingContext& context, int cx, int cy)
{
    if (cx < 0 || cx >= context.cellCountX || cy < 0 || cy >= context.cellCountY)
        return {};
    std::size_t cell = cellIndex(cx, cy, context.cellCountY);
    const CellPoints& bins = context.cellPoints;
    std::size_t first = static_cast<std::size_t>(bins.offsets[cell]);
    std::size_t last = static_cast<std::size_t>(bins.offsets[cell + 1]);
    return std::span<const std::int32_t>(bins.indices.data() + first, last - first);
}

namespace
{

// The grid cell of a point: truncated quotient plus one, clamped to 1 .. count - 2.
std::size_t binOf(const Vector3& p, double minX, double minY, double g, int countX, int countY)
{
    int cy = static_cast<int>((p.y - minY) / g) + 1;
    if (cy < 1)
        cy = 1;
    if (cy >= countY - 1)
        cy = countY - 2;
    int cx = static_cast<int>((p.x - minX) / g) + 1;
    if (cx < 1)
        cx = 1;
    if (cx >= countX - 1)
        cx = countX - 2;
    return cellIndex(cx, cy, countY);
}

} // namespace

void binPoints(MeshingContext& context)
{
    const PointCloud& cloud = *context.pointCloud;
    const double minX = cloud.boundsMin.x;
    const double minY = cloud.boundsMin.y;
    const double g = context.gridLength;
    const int countX = context.cellCountX;
    const int countY = context.cellCountY;
    const std::size_t cellCount =
        static_cast<std::size_t>(countX) * static_cast<std::size_t>(countY);
    CellPoints& bins = context.cellPoints;

    // Counting sort in two passes, so every cell lists its points in ascending index order.
    bins.offsets.assign(cellCount + 1, 0);
    bins.indices.resize(cloud.points.size());
    for (const Vector3& p : cloud.points)
        ++bins.offsets[binOf(p, minX, minY, g, countX, countY) + 1];
    for (std::size_t cell = 0; cell < cellCount; ++cell)
        bins.offsets[cell + 1] += bins.offsets[cell];
    std::vector<std::int32_t> next(bins.offsets.begin(), bins.offsets.end() - 1);
    for (std::size_t i = 0; i < cloud.points.size(); ++i)
    {
        std::size_t cell = binOf(cloud.points[i], minX, minY, g, countX, countY);
        bins.indices[static_cast<std::size_t>(next[cell]++)] = static_cast<std::int32_t>(i);
    }
}
