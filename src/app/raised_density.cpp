#include "app/raised_density.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// Points a task of the counting takes at least.
constexpr std::size_t kBlock = std::size_t{1} << 14;

// The raised points seen from above.
struct Footprint
{
    std::vector<double> x;
    std::vector<double> y;
    double lowX = 0.0;
    double lowY = 0.0;
    double highX = 0.0;
    double highY = 0.0;
};

// The counts of one side: the inner cells and their points, the occupied cells and all points.
struct CellCounts
{
    std::size_t innerCells = 0;
    std::size_t innerPoints = 0;
    std::size_t occupiedCells = 0;
};

// Counts the raised points on cells of `side` over the footprint's bounds, with a ring of empty
// cells around them so that every cell has its eight neighbours; on the threads, the counts sums
// and so the same for any number. `counts` is working memory.
CellCounts countCells(const Footprint& footprint, double side, std::int64_t columns,
                      std::int64_t rows, std::vector<std::uint32_t>& counts)
{
    counts.assign(static_cast<std::size_t>(columns * rows), 0);
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, footprint.x.size(), kBlock),
        [&](const tbb::blocked_range<std::size_t>& range)
        {
            for (std::size_t i = range.begin(); i != range.end(); ++i)
            {
                const auto cx = std::min(
                    static_cast<std::int64_t>((footprint.x[i] - footprint.lowX) / side) + 1,
                    columns - 2);
                const auto cy = std::min(
                    static_cast<std::int64_t>((footprint.y[i] - footprint.lowY) / side) + 1,
                    rows - 2);
                std::atomic_ref<std::uint32_t>(counts[static_cast<std::size_t>(cx * rows + cy)])
                    .fetch_add(1, std::memory_order_relaxed);
            }
        });
    const auto countColumns = [&](const tbb::blocked_range<std::int64_t>& range, CellCounts sums)
    {
        for (std::int64_t cx = range.begin(); cx != range.end(); ++cx)
            for (std::int64_t cy = 1; cy + 1 < rows; ++cy)
            {
                const std::uint32_t here = counts[static_cast<std::size_t>(cx * rows + cy)];
                if (here == 0)
                    continue;
                ++sums.occupiedCells;
                bool inner = true;
                for (std::int64_t dx = -1; dx <= 1 && inner; ++dx)
                    for (std::int64_t dy = -1; dy <= 1 && inner; ++dy)
                        inner = counts[static_cast<std::size_t>((cx + dx) * rows + cy + dy)] > 0;
                if (inner)
                {
                    ++sums.innerCells;
                    sums.innerPoints += here;
                }
            }
        return sums;
    };
    const auto add = [](CellCounts a, const CellCounts& b)
    {
        a.innerCells += b.innerCells;
        a.innerPoints += b.innerPoints;
        a.occupiedCells += b.occupiedCells;
        return a;
    };
    return tbb::parallel_reduce(tbb::blocked_range<std::int64_t>(1, columns - 1), CellCounts{},
                                countColumns, add);
}

} // namespace

RaisedDensity measureRaisedDensity(const PointCloud& cloud)
{
    RaisedDensity density;
    Footprint footprint;
    for (const Vector3& p : cloud.points)
        if (p.z != cloud.groundHeight)
        {
            footprint.x.push_back(p.x);
            footprint.y.push_back(p.y);
        }
    const std::size_t n = footprint.x.size();
    density.raisedPoints = n;
    if (n == 0)
        return density;
    const auto [lowX, highX] = std::minmax_element(footprint.x.begin(), footprint.x.end());
    const auto [lowY, highY] = std::minmax_element(footprint.y.begin(), footprint.y.end());
    footprint.lowX = *lowX;
    footprint.lowY = *lowY;
    const double width = *highX - *lowX;
    const double height = *highY - *lowY;
    // The whole extent as one cell: the side the search ends at.
    const double extent = std::max(width, height);
    const double maxCells = std::max(4.0 * static_cast<double>(n), 1048576.0);
    // A tenth of the mean spacing over the bounds: the roofs cover at most the bounds, so their
    // own spacing is no smaller and the search starts below the side it looks for.
    double side =
        0.1 * std::sqrt(std::max(width * height, extent * extent * 1e-6) / static_cast<double>(n));
    if (!(side > 0.0))
        side = 1.0; // every raised point at one spot
    std::vector<std::uint32_t> counts;
    // The first side whose occupied cells hold the points asked for, should no side give inner
    // cells enough.
    RaisedDensity byOccupied = density;
    for (int step = 0; step < 200; ++step)
    {
        const double columns = std::floor(width / side) + 3.0;
        const double rows = std::floor(height / side) + 3.0;
        if (columns * rows > maxCells)
        {
            side *= 1.1;
            continue;
        }
        const CellCounts found = countCells(footprint, side, static_cast<std::int64_t>(columns),
                                            static_cast<std::int64_t>(rows), counts);
        const double perInner = found.innerCells > 0 ? static_cast<double>(found.innerPoints) /
                                                           static_cast<double>(found.innerCells)
                                                     : 0.0;
        if (found.innerCells >= 4 && perInner >= kDensityCellPoints)
        {
            density.cellSide = side;
            density.innerCells = found.innerCells;
            density.perCell = perInner;
            density.perSquareUnit = perInner / (side * side);
            return density;
        }
        const double perOccupied =
            static_cast<double>(n) /
            static_cast<double>(std::max<std::size_t>(found.occupiedCells, 1));
        if (byOccupied.cellSide == 0.0 && (perOccupied >= kDensityCellPoints || side >= extent))
        {
            byOccupied.cellSide = side;
            byOccupied.perCell = perOccupied;
            byOccupied.perSquareUnit = perOccupied / (side * side);
        }
        if (side >= extent)
            break;
        // Toward the side at which the inner cells would hold the points asked for (their count
        // grows with the square of the side), but by a tenth at least and twice at most.
        const double grow = perInner > 0.0 ? std::sqrt(kDensityCellPoints / perInner) : 2.0;
        side *= std::clamp(grow, 1.1, 2.0);
    }
    return byOccupied;
}
