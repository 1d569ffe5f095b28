#include "quadtree/finest_level.hpp"

#include "parallel/happens_before.hpp"
#include "parallel/thread_limit.hpp"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "cloud/grid_index.hpp"
#include "quadtree/qef.hpp"
#include "sampling/height_clustering.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace
{

// Working lists of one level-0 cell, kept across the cells of the pass.
struct FinestScratch
{
    std::vector<Vector3> items; // the four corner positions, then the points under the square
    std::vector<int> parents;
    std::vector<int> clusterWork;
    std::array<CellCorner, 4> corners;
    std::array<std::size_t, 4> boundarySlots;
    QefWorkspace qef;
};

void buildCell(const BinnedCloud& input, const SampleField& field, const MeshingOptions& options,
               int x, int y, QuadtreeCell& cell, FinestScratch& scratch)
{
    const GridFrame& frame = input.frame;
    const GridFrame qefFrame = qefFrameOf(frame, 0, x, y);
    const int gridSize = frame.gridSize;
    const double groundHeight = frame.groundHeight;
    cell.level = 0;
    cell.collapsible = true;
    cell.groundOnly = true;

    // Corners in child order, then the points of the grid cell under the square.
    scratch.items.clear();
    for (const ChildOffset corner : kChildOrder)
    {
        const Vector3& p =
            field.surfaceSamples[gridPointIndex(x + corner.dx, y + corner.dy, gridSize)].position;
        scratch.items.push_back(p);
        if (p.z != groundHeight)
            cell.groundOnly = false;
    }
    for (const std::int32_t index : pointsInCell(input.bins, x + 1, y + 1))
        scratch.items.push_back(input.cloud.points[static_cast<std::size_t>(index)]);

    // Layers: the points only link corners, directly or in chains.
    clusterComponents(scratch.items, groundHeight, scratch.parents,
                      options.clusterDistance * options.clusterDistance, options.clusterHeight,
                      scratch.clusterWork);
    cell.layerCount = labelCorners(scratch.parents);
    cell.gridLayers.assign(scratch.parents.begin(), scratch.parents.end());
    cell.vertices.assign(static_cast<std::size_t>(cell.layerCount), Vector3{});

    for (std::size_t i = 0; i < kChildOrder.size(); ++i)
        scratch.corners[i] = {
            gridPointIndex(x + kChildOrder[i].dx, y + kChildOrder[i].dy, gridSize),
            cell.gridLayers[i]};

    // Wall samples on the two edges along y, then the two along x; only written slots count
    // (a wall sample may lie at height 0).
    std::size_t boundaryCount = 0;
    auto addSlot = [&](std::size_t slot)
    {
        if (field.boundaryWritten[slot] != 0)
            scratch.boundarySlots[boundaryCount++] = slot;
    };
    for (int e = 0; e < 2; ++e)
        addSlot(boundarySlot(x + e, y, 0, gridSize));
    for (int e = 0; e < 2; ++e)
        addSlot(boundarySlot(x, y + e, 1, gridSize));
    const std::span<const std::size_t> slots(scratch.boundarySlots.data(), boundaryCount);

    leafMassPoint(qefFrame, field, scratch.corners, slots, cell);

    // Four surface rows, then one row per wall sample.
    const int columnCount = cell.layerCount + 3;
    const int rowCount = std::max(4 + static_cast<int>(boundaryCount), columnCount);
    auto& rows = scratch.qef.leafRows.rows;
    rows.setZero(rowCount, columnCount);
    for (int i = 0; i < 4; ++i)
    {
        const CellCorner& corner = scratch.corners[static_cast<std::size_t>(i)];
        rows.row(i) = surfaceRow(qefFrame, field.surfaceSamples[corner.gridPoint], corner.layer,
                                 cell.layerCount);
    }
    for (std::size_t i = 0; i < boundaryCount; ++i)
        rows.row(4 + static_cast<int>(i)) =
            boundaryRow(qefFrame, options.weight, field.boundarySamples[slots[i]], cell.layerCount);
    cell.qef.clear();
    compressQefRows(scratch.qef.leafRows, columnCount, cell);

    // A level-0 cell stands for its square whatever its error.
    solveQef(qefFrame, options, cell, scratch.qef);
    cell.collapsible = true;
}

} // namespace

int labelCorners(std::vector<int>& parents)
{
    for (std::size_t i = 0; i < parents.size(); ++i)
        findRoot(static_cast<int>(i), parents);

    std::array<int, 4> roots{};
    int count = 0;
    std::array<int, 4> layers{};
    for (std::size_t i = 0; i < 4; ++i)
    {
        const int root = parents[i];
        int layer = -1;
        for (int r = 0; r < count; ++r)
            if (roots[static_cast<std::size_t>(r)] == root)
                layer = r;
        if (layer < 0)
        {
            roots[static_cast<std::size_t>(count)] = root;
            layer = count++;
        }
        layers[i] = layer;
    }
    parents.resize(4);
    for (std::size_t i = 0; i < 4; ++i)
        parents[i] = layers[i];
    return count;
}

void buildFinestLevel(const BinnedCloud& input, const SampleField& field,
                      const MeshingOptions& options, LevelPyramid& pyramid)
{
    const int side = levelSide(pyramid.depth, 0);
    std::vector<QuadtreeCell>& level = pyramid.levels.at(0);
    level.clear();
    level.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));

    if (threadLimit() > 1)
    {
        // By rows on the threads, each with its own scratch: a cell writes only its own record.
        tbb::enumerable_thread_specific<FinestScratch> scratches;
        happensBefore(&pyramid);
        tbb::parallel_for(tbb::blocked_range<int>(0, side, 1),
                          [&](const tbb::blocked_range<int>& rows)
                          {
                              happensAfter(&pyramid);
                              FinestScratch& scratch = scratches.local();
                              for (int x = rows.begin(); x < rows.end(); ++x)
                                  for (int y = 0; y < side; ++y)
                                      buildCell(input, field, options, x, y,
                                                level[quadtreeCellIndex(x, y, pyramid.depth, 0)],
                                                scratch);
                              happensBefore(&pyramid);
                          });
        happensAfter(&pyramid);
        return;
    }
    FinestScratch scratch;
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            buildCell(input, field, options, x, y, level[quadtreeCellIndex(x, y, pyramid.depth, 0)],
                      scratch);
}
