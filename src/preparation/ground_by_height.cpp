/*
 * Separates ground points from raised ones where the terrain slopes, working from coarse to fine.
 * Points are binned into square blocks to find local low points, the low points that fit their
 * surroundings shape a first terrain model, and the ground found with it shapes a second. Both
 * rounds share one working grid and one selection, so the second result replaces the first.
 */
#include "preparation/ground_by_height.hpp"

#include "preparation/terrain_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// The block of point `p`, clamped into the blocks over the grid.
std::int64_t blockOf(const TerrainGrid& grid, const Vector3& p, std::int64_t blocksX,
                     std::int64_t blocksY)
{
    const double span = grid.cellSide * kSeedBlock;
    // Floor comes before the cast so that a point just below the origin gives -1 and is clamped to
    // 0. With a cell side of 0.5 the span is 8, and an offset of 20 falls in block 2.
    const auto bx = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::floor((p.x - grid.originX) / span)), 0, blocksX - 1);
    const auto by = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::floor((p.y - grid.originY) / span)), 0, blocksY - 1);
    return bx * blocksY + by;
}

// Every point less than `threshold` above the model of `grid` into ground, the others raised.
void splitAbove(const std::vector<Vector3>& positions, const TerrainGrid& grid, double threshold,
                PointSelection& selection)
{
    selection.ground.clear();
    selection.raised.clear();
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
        // The comparison is strict: a point exactly `threshold` above the model is raised.
        const Vector3& p = positions[i];
        (p.z - terrainHeightAt(grid, p.x, p.y) < threshold ? selection.ground : selection.raised)
            .push_back(static_cast<std::int32_t>(i));
    }
}

} // namespace

void splitByHeightAboveTerrain(const std::vector<Vector3>& positions,
                               const PreparationOptions& options, const TerrainGrid& layout,
                               PointSelection& selection)
{
    if (positions.empty())
        return;
    // Rounded up so a partial block at the far edge counts: 33 cells give (33 + 15) / 16 = 3
    // blocks.
    const std::int64_t blocksX = (layout.countX + kSeedBlock - 1) / kSeedBlock;
    const std::int64_t blocksY = (layout.countY + kSeedBlock - 1) / kSeedBlock;

    // The lowest point of every block.
    std::vector<std::int32_t> lowest(static_cast<std::size_t>(blocksX * blocksY), -1);
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
        const auto b = static_cast<std::size_t>(blockOf(layout, positions[i], blocksX, blocksY));
        // -1 marks a block without points; on equal heights the earlier point stays.
        if (lowest[b] < 0 || positions[i].z < positions[static_cast<std::size_t>(lowest[b])].z)
            lowest[b] = static_cast<std::int32_t>(i);
    }

    // Seeds: those not standing too high above a neighbouring block's.
    std::vector<std::int32_t> seeds;
    for (std::int64_t bx = 0; bx < blocksX; ++bx)
        for (std::int64_t by = 0; by < blocksY; ++by)
        {
            const std::int32_t own = lowest[static_cast<std::size_t>(bx * blocksY + by)];
            if (own < 0)
                continue;
            const Vector3& p = positions[static_cast<std::size_t>(own)];
            bool raisedAbove = false;
            for (std::int64_t nx = std::max<std::int64_t>(0, bx - 1);
                 nx <= std::min(blocksX - 1, bx + 1); ++nx)
                for (std::int64_t ny = std::max<std::int64_t>(0, by - 1);
                     ny <= std::min(blocksY - 1, by + 1); ++ny)
                {
                    const std::int32_t other = lowest[static_cast<std::size_t>(nx * blocksY + ny)];
                    if (other < 0 || other == own)
                        continue;
                    const Vector3& q = positions[static_cast<std::size_t>(other)];
                    const double distance = std::hypot(p.x - q.x, p.y - q.y);
                    // Compared with the neighbour's lowest point whether or not that became a
                    // seed, so the visiting order does not matter. With a threshold of 0.5 and
                    // points 10 apart, up to 3.5 is allowed.
                    raisedAbove =
                        raisedAbove || p.z - q.z > options.GroundThreshold + kSeedSlope * distance;
                }
            if (!raisedAbove)
                seeds.push_back(own);
        }
    // Blocks were visited in grid order, so the indices are not ascending yet.
    std::sort(seeds.begin(), seeds.end());

    // Two models: through the seeds, then through the ground the first one finds.
    TerrainGrid grid = layout;
    buildTerrainModel(positions, seeds, grid);
    splitAbove(positions, grid, options.GroundThreshold, selection);
    if (selection.ground.empty())
        return;
    // The model must be built before the next split, which clears selection.ground.
    buildTerrainModel(positions, selection.ground, grid);
    splitAbove(positions, grid, options.GroundThreshold, selection);
}
