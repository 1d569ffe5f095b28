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

GridCounts placeGrid(MeshingContext& context, const PointCloud& cloud, double gridLength,
                     const GridAnchor& anchor)
{
    context.gridLength = gridLength;
    context.maxLevel = anchor.maxLevel;
    context.fixedOrigin = anchor.fixedOrigin;
    if (!anchor.fixedOrigin)
    {
        context.gridOriginX = context.gridOriginY = 0.0;
        context.gridOffsetX = context.gridOffsetY = 0;
        return {cellCountFor(cloud.boundsMax.x - cloud.boundsMin.x, gridLength),
                cellCountFor(cloud.boundsMax.y - cloud.boundsMin.y, gridLength)};
    }
    context.gridOriginX = anchor.originX;
    context.gridOriginY = anchor.originY;
    const std::int64_t block = anchor.maxLevel > 0 ? std::int64_t{1} << anchor.maxLevel : 1;
    GridCounts counts;
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (coveringSteps(cloud.boundsMin.x, cloud.boundsMax.x, anchor.originX, gridLength, block,
                      first, last))
    {
        context.gridOffsetX = static_cast<std::int32_t>(first);
        counts.x = last - first + 3;
    }
    if (coveringSteps(cloud.boundsMin.y, cloud.boundsMax.y, anchor.originY, gridLength, block,
                      first, last))
    {
        context.gridOffsetY = static_cast<std::int32_t>(first);
        counts.y = last - first + 3;
    }
    return counts;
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

void binPoints(MeshingContext& context)
{
    const PointCloud& cloud = *context.pointCloud;
    const bool fixed = context.fixedOrigin;
    const double minX = fixed ? context.gridOriginX : cloud.boundsMin.x;
    const double minY = fixed ? context.gridOriginY : cloud.boundsMin.y;
    const int offsetX = fixed ? context.gridOffsetX : 0;
    const int offsetY = fixed ? context.gridOffsetY : 0;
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
