#include "quadtree/finest_level.hpp"

#include "parallel/page_touch.hpp"
#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"

#include "cloud/grid_index.hpp"
#include "quadtree/qef.hpp"
#include "sampling/cell_clusters.hpp"
#include "sampling/cell_layers.hpp"
#include "sampling/height_clustering.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>

namespace
{

// Below this many cells a pass over a level runs on the calling thread: waking the others costs
// more than they save.
constexpr std::size_t kParallelCells = std::size_t{1} << 16;

// Working lists of one level-0 cell, kept across the cells of the pass.
struct FinestScratch
{
    std::vector<Vector3> items; // the four corner positions, then the points under the square
    std::vector<int> parents;
    std::vector<int> clusterWork;
    std::vector<int> runRoots; // the corners' roots among themselves, then the cell's
    std::vector<int> labels;
    GroupClusterWork groups;
    CellClusterScratch cell;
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
        const Vector3 p = surfaceSample(field, x + corner.dx, y + corner.dy).position;
        scratch.items.push_back(p);
        if (p.z != groundHeight)
            cell.groundOnly = false;
    }
    const std::span<const std::int32_t> points = pointsInCell(input.bins, x + 1, y + 1);

    // Layers: the points only link corners, directly or in chains. The walls' sweep found them
    // from the cell's shared layers; a field without them: with many points the corners cluster
    // among themselves and join the cell's layers (found once in sampling); labels count in the
    // order of first members, so the corners' labels are their layers.
    const double squaredDistance = options.clusterDistance * options.clusterDistance;
    if (!field.cornerLayers.empty())
    {
        const std::uint8_t packed = field.cornerLayers[gridPointIndex(x, y, field.rows - 1)];
        cell.layerCount = cornerLayerCount(packed);
        cell.gridLayers.resize(kChildOrder.size());
        for (std::size_t i = 0; i < kChildOrder.size(); ++i)
            cell.gridLayers[i] = cornerLayer(packed, static_cast<int>(i));
    }
    else if (2 * points.size() >= kSharedClusteringPoints)
    {
        clusterComponents(std::span<const Vector3>(scratch.items.data(), 4), groundHeight,
                          scratch.parents, squaredDistance, options.clusterHeight,
                          scratch.clusterWork);
        scratch.runRoots.assign(scratch.parents.begin(), scratch.parents.end());
        for (const std::int32_t index : points)
            scratch.items.push_back(input.cloud.points[static_cast<std::size_t>(index)]);
        appendCellRoots(input, options, field.cellRoots, points, scratch.runRoots, scratch.cell);
        const std::array<std::size_t, 2> runs{4, points.size()};
        clusterInGroups(scratch.items, runs, scratch.runRoots, groundHeight, scratch.labels,
                        squaredDistance, options.clusterHeight, scratch.groups);
        cell.gridLayers.assign(scratch.labels.begin(), scratch.labels.begin() + 4);
        cell.layerCount = 1 + *std::max_element(scratch.labels.begin(), scratch.labels.begin() + 4);
    }
    else
    {
        for (const std::int32_t index : points)
            scratch.items.push_back(input.cloud.points[static_cast<std::size_t>(index)]);
        clusterComponents(scratch.items, groundHeight, scratch.parents, squaredDistance,
                          options.clusterHeight, scratch.clusterWork);
        cell.layerCount = labelCorners(scratch.parents);
        cell.gridLayers.assign(scratch.parents.begin(), scratch.parents.end());
    }
    cell.vertices.assign(static_cast<std::size_t>(cell.layerCount), Vector3{});

    for (std::size_t i = 0; i < kChildOrder.size(); ++i)
        scratch.corners[i] = {
            gridPointIndex(x + kChildOrder[i].dx, y + kChildOrder[i].dy, field.rows),
            cell.gridLayers[i]};

    // Wall samples on the two edges along y, then the two along x; only written slots count
    // (a wall sample may lie at height 0). Each is kept as its index into boundarySamples.
    std::size_t boundaryCount = 0;
    auto addSlot = [&](std::size_t slot)
    {
        const std::ptrdiff_t wall = wallIndex(field, slot);
        if (wall >= 0)
            scratch.boundarySlots[boundaryCount++] = static_cast<std::size_t>(wall);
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
        rows.row(i) = surfaceRow(qefFrame, surfaceSample(field, corner.gridPoint), corner.layer,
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

// Whether the level-0 cell (x, y) differs from a padding square: a point under it, a corner
// sample off the ground place the grid gives it or not facing straight up, or a wall sample on a
// side. A cell that does not is built, to the bit, as the padding leaf at (x, y).
bool holdsData(const BinnedCloud& input, const SampleField& field, int x, int y)
{
    const GridFrame& frame = input.frame;
    // Four corners in blocks not stored: no point within reach of them, hence none under the
    // cell, the ground samples at its corners and no wall between two of them.
    if (inGroundBlock(field, x, y) && inGroundBlock(field, x, y + 1) &&
        inGroundBlock(field, x + 1, y) && inGroundBlock(field, x + 1, y + 1))
        return false;
    if (!pointsInCell(input.bins, x + 1, y + 1).empty())
        return true;
    for (const ChildOffset corner : kChildOrder)
    {
        // A corner in a block not stored is the ground sample itself.
        if (inGroundBlock(field, x + corner.dx, y + corner.dy))
            continue;
        const HermiteSample ground{{gridPointX(frame, x + corner.dx),
                                    gridPointY(frame, y + corner.dy), frame.groundHeight},
                                   {0.0, 0.0, 1.0}};
        const HermiteSample sample = surfaceSample(field, x + corner.dx, y + corner.dy);
        // Bits, not values: -0.0 would solve to other bits than 0.0.
        if (std::memcmp(&sample, &ground, sizeof ground) != 0)
            return true;
    }
    for (int e = 0; e < 2; ++e)
        if (wallIndex(field, boundarySlot(x + e, y, 0, frame.gridSize)) >= 0 ||
            wallIndex(field, boundarySlot(x, y + e, 1, frame.gridSize)) >= 0)
            return true;
    return false;
}

// Fills `places` of every level from which level-0 cells hold data: a cell holds data when one
// of the level-0 cells it covers does, and a level stores the top and every child of the top or
// of a cell that holds data; the others are left to the padding cell of their level. Places count
// in the order of the cells, x outer.
void placeStoredCells(const BinnedCloud& input, const SampleField& field, LevelPyramid& pyramid)
{
    const auto levelCount = static_cast<std::size_t>(pyramid.depth) + 1;
    auto cellCount = [&](std::size_t k)
    {
        return static_cast<std::size_t>(pyramid.columns[k]) *
               static_cast<std::size_t>(pyramid.rows[k]);
    };
    // Runs work(x) for every column of level k, by columns on the threads when the level is
    // large enough to pay for waking them.
    auto forColumns = [&](std::size_t k, auto&& work)
    {
        struct NoScratch
        {
        };
        if (threadLimit() > 1 && cellCount(k) >= kParallelCells)
            forRowsInParallel<NoScratch>(pyramid.columns[k], {},
                                         [&](int x, NoScratch&) { work(x); });
        else
            for (int x = 0; x < pyramid.columns[k]; ++x)
                work(x);
    };

    // Which cells of each level hold data: at level 0 the cells themselves, above it any of the
    // children in the rectangle below.
    std::vector<std::vector<std::uint8_t>> data(levelCount);
    data[0].assign(cellCount(0), 0);
    const int rows0 = pyramid.rows[0];
    forColumns(0,
               [&](int x)
               {
                   for (int y = 0; y < rows0; ++y)
                   {
                       // Cells whose corners all lie in blocks not stored hold no data.
                       const int end = std::min(groundRunEnd(field, x, y, true), rows0 + 1);
                       if (end - 1 > y)
                       {
                           y = end - 2;
                           continue;
                       }
                       data[0][gridPointIndex(x, y, rows0)] = holdsData(input, field, x, y) ? 1 : 0;
                   }
               });
    for (std::size_t k = 1; k < levelCount; ++k)
    {
        data[k].assign(cellCount(k), 0);
        const int rows = pyramid.rows[k];
        const int childColumns = pyramid.columns[k - 1];
        const int childRows = pyramid.rows[k - 1];
        forColumns(k,
                   [&](int x)
                   {
                       for (int y = 0; y < rows; ++y)
                       {
                           std::uint8_t any = 0;
                           for (const ChildOffset offset : kChildOrder)
                           {
                               const int cx = 2 * x + offset.dx;
                               const int cy = 2 * y + offset.dy;
                               if (cx < childColumns && cy < childRows)
                                   any |= data[k - 1][gridPointIndex(cx, cy, childRows)];
                           }
                           data[k][gridPointIndex(x, y, rows)] = any;
                       }
                   });
        // Level 0's own marks are read only for level 1 (a level's places read the level above).
        if (k == 1)
            data[0] = {};
    }
    // The top counts as holding data: its children are stored even in a grid without any.
    data[levelCount - 1][0] = 1;

    // Each level's stored cells counted by columns, numbered on from the columns before, in the
    // blocks that hold one.
    constexpr int kSide = 1 << kPlaceBlockBits;
    pyramid.places.assign(levelCount, {});
    std::vector<std::uint64_t> firstPlace;
    for (std::size_t k = 0; k < levelCount; ++k)
    {
        const int columns = pyramid.columns[k];
        const int rows = pyramid.rows[k];
        auto stored = [&](int x, int y)
        {
            return k + 1 == levelCount ||
                   data[k + 1][gridPointIndex(x / 2, y / 2, pyramid.rows[k + 1])] != 0;
        };
        LevelPlaces& places = pyramid.places[k];
        const int blockColumns = (columns + kSide - 1) / kSide;
        places.blockRows = (rows + kSide - 1) / kSide;
        places.blocks.assign(static_cast<std::size_t>(blockColumns) *
                                 static_cast<std::size_t>(places.blockRows),
                             kNotStored);
        // Which blocks hold a stored cell (0 for now), then their numbers in block order.
        struct NoScratch
        {
        };
        auto markBlocks = [&](int bx, NoScratch&)
        {
            for (int by = 0; by < places.blockRows; ++by)
            {
                bool any = false;
                for (int x = bx * kSide; x < std::min(columns, (bx + 1) * kSide) && !any; ++x)
                    for (int y = by * kSide; y < std::min(rows, (by + 1) * kSide) && !any; ++y)
                        any = stored(x, y);
                places.blocks[gridPointIndex(bx, by, places.blockRows)] = any ? 0 : kNotStored;
            }
        };
        if (threadLimit() > 1 && cellCount(k) >= kParallelCells)
            forRowsInParallel<NoScratch>(blockColumns, {}, markBlocks);
        else
        {
            NoScratch none;
            for (int bx = 0; bx < blockColumns; ++bx)
                markBlocks(bx, none);
        }
        std::uint32_t numbered = 0;
        for (std::uint32_t& block : places.blocks)
            if (block != kNotStored)
                block = numbered++;
        places.places.assign(numbered * kPlaceBlockCells, kNotStored);

        firstPlace.assign(static_cast<std::size_t>(columns) + 1, 0);
        forColumns(k,
                   [&](int x)
                   {
                       std::uint64_t count = 0;
                       for (int y = 0; y < rows; ++y)
                           count += stored(x, y) ? 1 : 0;
                       firstPlace[static_cast<std::size_t>(x) + 1] = count;
                   });
        for (std::size_t x = 1; x < firstPlace.size(); ++x)
            firstPlace[x] += firstPlace[x - 1];
        if (firstPlace.back() >= kNotStored)
            throw std::bad_alloc();
        forColumns(
            k,
            [&](int x)
            {
                auto next = static_cast<std::uint32_t>(firstPlace[static_cast<std::size_t>(x)]);
                for (int y = 0; y < rows; ++y)
                {
                    if (!stored(x, y))
                        continue;
                    const std::uint32_t block =
                        places.blocks[gridPointIndex(x / kSide, y / kSide, places.blockRows)];
                    places.places[block * kPlaceBlockCells +
                                  gridPointIndex(x % kSide, y % kSide, kSide)] = next++;
                }
            });
        if (k > 0)
            data[k - 1] = {};
    }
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

void layOutPyramid(const GridFrame& frame, LevelPyramid& pyramid)
{
    pyramid.depth = frame.depth;
    const auto levels = static_cast<std::size_t>(frame.depth) + 1;
    pyramid.levels.resize(levels);
    pyramid.columns.resize(levels);
    pyramid.rows.resize(levels);
    pyramid.places.clear();
    for (int k = 0; k <= frame.depth; ++k)
    {
        pyramid.columns[static_cast<std::size_t>(k)] = storedColumns(frame, k);
        pyramid.rows[static_cast<std::size_t>(k)] = storedRows(frame, k);
    }
}

namespace
{

// Builds the stored cells of level 0 of the laid-out `pyramid`: by columns on the threads, each
// with its own scratch, a cell writing only its own record.
void buildStoredLeaves(const BinnedCloud& input, const SampleField& field,
                       const MeshingOptions& options, LevelPyramid& pyramid)
{
    const int columns = pyramid.columns[0];
    const int rows = pyramid.rows[0];
    const bool dense = pyramid.places.empty();
    const std::size_t stored = storedCellCount(pyramid, 0);
    std::vector<QuadtreeCell>& level = pyramid.levels.at(0);
    reserveTouchedPages(level, stored);
    level.resize(stored);

    auto buildColumn = [&](int x, FinestScratch& scratch)
    {
        for (int y = 0; y < rows; ++y)
        {
            const std::size_t index = gridPointIndex(x, y, rows);
            if (dense)
            {
                buildCell(input, field, options, x, y, level[index], scratch);
                continue;
            }
            const std::size_t place = placeInLevel(pyramid, {0, x, y});
            if (place < level.size())
                buildCell(input, field, options, x, y, level[place], scratch);
        }
    };
    if (threadLimit() > 1)
    {
        forRowsInParallel<FinestScratch>(columns, {}, buildColumn);
        return;
    }
    FinestScratch scratch;
    for (int x = 0; x < columns; ++x)
        buildColumn(x, scratch);
}

} // namespace

void buildFinestLevel(const BinnedCloud& input, const SampleField& field,
                      const MeshingOptions& options, LevelPyramid& pyramid)
{
    layOutPyramid(input.frame, pyramid);
    buildStoredLeaves(input, field, options, pyramid);
}

void buildSparseFinestLevel(const BinnedCloud& input, const SampleField& field,
                            const MeshingOptions& options, LevelPyramid& pyramid)
{
    layOutPyramid(input.frame, pyramid);
    placeStoredCells(input, field, pyramid);
    buildStoredLeaves(input, field, options, pyramid);
}

void buildPaddingLeaf(const GridFrame& frame, const MeshingOptions& options, int x, int y,
                      QuadtreeCell& cell)
{
    // The four corner samples on the ground where the grid puts them, and no point or wall: the
    // square as the sampling stage leaves every padding square.
    SampleField field;
    field.columns = 2;
    field.rows = 2;
    for (const ChildOffset corner : kChildOrder)
        field.surfaceSamples.push_back({{gridPointX(frame, x + corner.dx),
                                         gridPointY(frame, y + corner.dy), frame.groundHeight},
                                        {0.0, 0.0, 1.0}});
    const PointCloud noPoints;
    const GridBins noBins;
    FinestScratch scratch;
    cell = QuadtreeCell{};
    // Built as cell (0, 0) of a field of its own, but in the QEF frame of the square (x, y).
    GridFrame square = qefFrameOf(frame, 0, x, y);
    square.fixedOrigin = false;
    buildCell({square, noPoints, noBins}, field, options, 0, 0, cell, scratch);
}
