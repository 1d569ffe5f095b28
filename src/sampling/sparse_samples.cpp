#include "sampling/sparse_samples.hpp"

#include "cloud/grid_index.hpp"
#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"
#include "sampling/cell_clusters.hpp"
#include "sampling/height_clustering.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace
{

// A grid point is a hole in a roof when at least this many of its eight neighbours were raised.
constexpr int kRaisedAround = 5;
// Passes over the grid, each filling the holes' rims that the one before left surrounded.
constexpr int kPasses = 8;
// The grid is fine for its points when more than this share of the grid points under raised
// points found no cluster (0.16 to 0.31 on the real scans at GridLength 0.5, at most 0.11 from
// 0.75 on).
constexpr double kFineGridShare = 0.12;
// The tests a grid point has failed, as bits.
constexpr std::uint8_t kHoleTried = 1;
constexpr std::uint8_t kEdgeTried = 2;
// How far the walls move out on a fine grid, in GridLengths.
constexpr double kWallMargin = 0.45;

// Whether grid point (x, y), whose sample is on the ground, fell there for want of points: one of
// its four cells holds fewer than acceptNumber of them, and none of them a point on the ground
// (which puts it at the edge of a roof, or on the ground).
bool sparselySampled(const BinnedCloud& input, const MeshingOptions& options, int x, int y)
{
    bool sparse = false;
    for (const ChildOffset& c : kChildOrder)
    {
        const std::span<const std::int32_t> cell = pointsInCell(input.bins, x + c.dx, y + c.dy);
        sparse =
            sparse || cell.size() < static_cast<std::size_t>(std::max(options.acceptNumber, 1));
        for (const std::int32_t i : cell)
            if (input.cloud.points[static_cast<std::size_t>(i)].z == input.frame.groundHeight)
                return false;
    }
    return sparse;
}

// Whether a point of grid point (x, y)'s four cells stands above the ground.
bool holdsRaisedPoint(const BinnedCloud& input, int x, int y)
{
    for (const ChildOffset& c : kChildOrder)
        for (const std::int32_t i : pointsInCell(input.bins, x + c.dx, y + c.dy))
            if (input.cloud.points[static_cast<std::size_t>(i)].z != input.frame.groundHeight)
                return true;
    return false;
}

// Whether the cluster `chosen` has a member in each quarter of the sixteen gathered cells (sizes
// as in raiseSample).
bool inEveryQuarter(std::span<const int> labels, std::span<const std::size_t, 16> sizes, int chosen)
{
    std::size_t member = 0;
    for (std::size_t q = 0; q < 4; ++q)
    {
        bool found = false;
        for (std::size_t c = 0; c < 4; ++c)
            for (std::size_t k = 0; k < sizes[4 * q + c]; ++k, ++member)
                found = found || labels[member] == chosen;
        if (!found)
            return false;
    }
    return true;
}

// The coarser test at grid point (x, y); writes the sample and returns true when it raises it.
// With `oneRoof` the chosen cluster must also have a member in every quarter, so that a grid
// point at a roof's edge takes that roof only where it reaches past the grid point, and a street
// between two roofs stays on the ground.
bool raiseSample(const BinnedCloud& input, const MeshingOptions& options,
                 std::span<const std::uint8_t> cellRoots, HermiteSample& sample, int x, int y,
                 SamplingScratch& scratch, bool oneRoof)
{
    const PointCloud& cloud = input.cloud;
    const double ground = input.frame.groundHeight;
    // The sixteen cells, quarter by quarter in the child order, each quarter's cells in it too.
    std::array<std::span<const std::int32_t>, 16> cells;
    std::array<std::size_t, 16> sizes{};
    bool raised = false;
    for (std::size_t q = 0; q < 4; ++q)
        for (std::size_t c = 0; c < 4; ++c)
        {
            const int cx = x - 1 + 2 * kChildOrder[q].dx + kChildOrder[c].dx;
            const int cy = y - 1 + 2 * kChildOrder[q].dy + kChildOrder[c].dy;
            cells[4 * q + c] = pointsInCell(input.bins, cx, cy);
            sizes[4 * q + c] = cells[4 * q + c].size();
            for (const std::int32_t i : cells[4 * q + c])
                raised = raised || cloud.points[static_cast<std::size_t>(i)].z != ground;
        }
    if (!raised)
        return false;
    scratch.points.clear();
    scratch.pointIndices.clear();
    scratch.runRoots.clear();
    for (const std::span<const std::int32_t> cell : cells)
    {
        for (const std::int32_t index : cell)
        {
            scratch.pointIndices.push_back(index);
            scratch.points.push_back(cloud.points[static_cast<std::size_t>(index)]);
        }
        appendCellRoots(input, options, cellRoots, cell, scratch.runRoots, scratch.cells);
    }
    const int clusterCount = clusterInGroups(
        scratch.points, sizes, scratch.runRoots, ground, scratch.labels,
        options.clusterDistance * options.clusterDistance, options.clusterHeight, scratch.groups);
    const auto clusters = static_cast<std::size_t>(clusterCount);
    measureClusters(scratch, clusters);

    // Each quarter's highest accepted cluster; the lowest of those, the earlier quarter on ties.
    LowestTop choice;
    std::size_t member = 0;
    for (std::size_t q = 0; q < 4; ++q)
    {
        for (std::size_t c = 0; c < 4; ++c)
            for (std::size_t k = 0; k < sizes[4 * q + c]; ++k, ++member)
                offerCluster(choice, scratch, scratch.labels[member], options.acceptNumber);
        endGroup(choice);
    }
    const int chosen = choice.chosen;
    if (chosen < 0 || options.acceptNumber <= 0)
        return false;
    if (oneRoof && !inEveryQuarter(scratch.labels, std::span<const std::size_t, 16>(sizes), chosen))
        return false;
    // The plane of the chosen cluster's members (least squares in height, relative to the grid
    // point): its height there and its normal, so that neighbouring samples of one roof agree.
    double sxx = 0.0, sxy = 0.0, syy = 0.0, sx = 0.0, sy = 0.0, sz = 0.0, sxz = 0.0, syz = 0.0;
    double n = 0.0;
    for (std::size_t i = 0; i < scratch.points.size(); ++i)
    {
        if (scratch.labels[i] != chosen)
            continue;
        const Vector3& q = scratch.points[i];
        const double dx = q.x - sample.position.x;
        const double dy = q.y - sample.position.y;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
        sx += dx;
        sy += dy;
        sz += q.z;
        sxz += dx * q.z;
        syz += dy * q.z;
        n += 1.0;
    }
    // Solve [n sx sy; sx sxx sxy; sy sxy syy] (c, a, b) = (sz, sxz, syz) by Cramer's rule.
    const double det =
        n * (sxx * syy - sxy * sxy) - sx * (sx * syy - sxy * sy) + sy * (sx * sxy - sxx * sy);
    if (!(std::abs(det) > 1e-12 * n * n * n))
        return false;
    const double c = (sz * (sxx * syy - sxy * sxy) - sx * (sxz * syy - sxy * syz) +
                      sy * (sxz * sxy - sxx * syz)) /
                     det;
    const double a =
        (n * (sxz * syy - sxy * syz) - sz * (sx * syy - sxy * sy) + sy * (sx * syz - sxz * sy)) /
        det;
    const double b =
        (n * (sxx * syz - sxz * sxy) - sx * (sx * syz - sxz * sy) + sz * (sx * sxy - sxx * sy)) /
        det;
    if (!(c > ground))
        return false;
    sample.position.z = c;
    const double len = std::sqrt(a * a + b * b + 1.0);
    sample.normal = {-a / len, -b / len, 1.0 / len};
    return true;
}

} // namespace

bool fineForItsPoints(const SurfaceCensus& census)
{
    return static_cast<double>(census.unclusteredGridPoints) >
           kFineGridShare * static_cast<double>(census.raisedGridPoints);
}

double wallMarginFor(const SurfaceCensus& census, double gridLength)
{
    return fineForItsPoints(census) ? kWallMargin * gridLength : 0.0;
}

std::size_t raiseSparseSamples(const BinnedCloud& input, const MeshingOptions& options,
                               SampleField& field, SamplingScratch& scratch)
{
    const bool edges = fineForItsPoints(field.census);
    const double ground = input.frame.groundHeight;
    std::atomic<std::size_t> raised{0};
    const std::size_t gridPoints =
        static_cast<std::size_t>(field.columns) * static_cast<std::size_t>(field.rows);
    std::vector<bool> fine(gridPoints);
    // The tests each grid point failed (kHoleTried, kEdgeTried): a test reads only the points, so
    // it fails again in every later pass. Each column writes its own grid points only.
    std::vector<std::uint8_t> tried(gridPoints, 0);
    for (int pass = 0; pass < kPasses; ++pass)
    {
        // Which grid points are raised as the pass begins (not those it raises), so that the
        // outcome does not depend on the order the grid points are visited in.
        for (std::size_t i = 0; i < fine.size(); ++i)
            fine[i] = surfaceSample(field, i).position.z != ground;
        // How many of the eight neighbours of grid point (x, y) are raised.
        auto raisedAround = [&](int x, int y)
        {
            int neighbours = 0;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx != 0 || dy != 0) && nx >= 0 && ny >= 0 && nx < field.columns &&
                        ny < field.rows)
                        neighbours += fine[gridPointIndex(nx, ny, field.rows)] ? 1 : 0;
                }
            return neighbours;
        };
        const std::size_t before = raised.load();
        auto column = [&](int x, SamplingScratch& local)
        {
            std::size_t count = 0;
            for (int y = 0; y < field.rows; ++y)
            {
                const std::size_t at = gridPointIndex(x, y, field.rows);
                // A block not stored has no point within reach of its grid points' tests.
                HermiteSample* stored = storedSample(field, at);
                if (stored == nullptr)
                    continue;
                HermiteSample& sample = *stored;
                if (sample.position.z != ground || tried[at] == (kHoleTried | kEdgeTried))
                    continue;
                const int around = raisedAround(x, y);
                const bool hole = around >= kRaisedAround && sparselySampled(input, options, x, y);
                if (!hole && !(edges && around > 0 && holdsRaisedPoint(input, x, y)))
                    continue;
                const std::uint8_t test = hole ? kHoleTried : kEdgeTried;
                if ((tried[at] & test) != 0)
                    continue;
                if (raiseSample(input, options, field.cellRoots, sample, x, y, local, !hole))
                    ++count;
                else
                    tried[at] = static_cast<std::uint8_t>(tried[at] | test);
            }
            raised.fetch_add(count, std::memory_order_relaxed);
        };
        if (threadLimit() > 1)
            forRowsInParallel<SamplingScratch>(field.columns, {}, column);
        else
            for (int x = 0; x < field.columns; ++x)
                column(x, scratch);
        if (raised.load() == before)
            break;
    }
    return raised.load();
}
