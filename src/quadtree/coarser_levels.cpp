#include "quadtree/coarser_levels.hpp"

#include "cloud/grid_index.hpp"
#include "parallel/page_touch.hpp"
#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"
#include "quadtree/finest_level.hpp"
#include "quadtree/qef.hpp"
#include "sampling/height_clustering.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace
{

// A saddle on four corners: one diagonal in one layer that neither other corner shares.
bool saddle(int a, int d, int b, int c)
{
    return (a == d && a != b && a != c) || (b == c && b != a && b != d);
}

void buildCell(const GridFrame& frame, const MeshingOptions& options, LevelPyramid& pyramid,
               const CellAddress& address, LayerMergeScratch& layers, QefWorkspace& workspace)
{
    QuadtreeCell& cell = cellAt(pyramid, address);
    cell.level = static_cast<std::int8_t>(address.level);
    cell.groundOnly = true;
    cell.collapsible = true;
    for (const ChildOffset offset : kChildOrder)
    {
        const QuadtreeCell& child = cellAt(pyramid, childAddress(address, offset));
        if (!child.collapsible)
            cell.collapsible = false;
        if (!child.groundOnly)
            cell.groundOnly = false;
    }
    // Above the bound nothing merges: the blocks below it stay independent.
    if (frame.maxLevel >= 0 && address.level > frame.maxLevel)
        cell.collapsible = false;
    // A non-collapsible child stops the work on this cell and so on all its ancestors.
    if (!cell.collapsible)
        return;

    cell.layerCount = mergeLayers(pyramid, address, layers);
    cell.vertices.assign(static_cast<std::size_t>(cell.layerCount), Vector3{});
    if (!topologySafe(pyramid, address, options.topologyTest))
    {
        cell.collapsible = false;
        return;
    }

    cell.hasBoundary = false;
    for (const ChildOffset offset : kChildOrder)
        if (cellAt(pyramid, childAddress(address, offset)).hasBoundary)
            cell.hasBoundary = true;
    mergedMassPoint(pyramid, address, workspace);
    mergeQefs(pyramid, address, workspace);
    // The error decides: collapsible as solveQef leaves it.
    solveQef(qefFrameOf(frame, address.level, address.x, address.y), options, cell, workspace);
}

} // namespace

int mergeLayers(LevelPyramid& pyramid, const CellAddress& parent, LayerMergeScratch& scratch)
{
    QuadtreeCell& cell = cellAt(pyramid, parent);
    const int h = 1 << (parent.level - 1); // child side in grid steps; the parent's is 2h
    cell.gridLayers.resize(cellGridPointCount(2 * h));

    std::array<QuadtreeCell*, 4> children{};
    std::array<int, 4> offsets{};
    int total = 0;
    for (std::size_t j = 0; j < 4; ++j)
    {
        children[j] = &cellAt(pyramid, childAddress(parent, kChildOrder[j]));
        offsets[j] = total;
        total += children[j]->layerCount;
    }
    std::vector<int>& parents = scratch.parents;
    parents.resize(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
        parents[static_cast<std::size_t>(i)] = i;

    // The layer of child j at its grid point (r, c), numbered across all four children.
    auto layerAt = [&](std::size_t j, int r, int c)
    { return children[j]->gridLayers[cellGridPointIndex(r, c, h)] + offsets[j]; };
    auto join = [&](int p, int q)
    {
        const int rp = findRoot(p, parents);
        const int rq = findRoot(q, parents);
        parents[static_cast<std::size_t>(rp)] = rq;
    };
    // Seams between child (dx, 0) and child (dx, 1), then between child (0, dy) and child (1, dy).
    for (int dx = 0; dx < 2; ++dx)
        for (int t = 0; t <= h; ++t)
            join(layerAt(static_cast<std::size_t>(2 * dx), t, h),
                 layerAt(static_cast<std::size_t>(2 * dx + 1), t, 0));
    for (int dy = 0; dy < 2; ++dy)
        for (int t = 0; t <= h; ++t)
            join(layerAt(static_cast<std::size_t>(dy), h, t),
                 layerAt(static_cast<std::size_t>(2 + dy), 0, t));

    const int count = relabelClusters(parents, scratch.labels);

    for (std::size_t j = 0; j < 4; ++j)
    {
        QuadtreeCell& child = *children[j];
        child.layerMap.resize(static_cast<std::size_t>(child.layerCount));
        for (int t = 0; t < child.layerCount; ++t)
            child.layerMap[static_cast<std::size_t>(t)] =
                parents[static_cast<std::size_t>(offsets[j] + t)];
        // The child's border points on the parent's border: its row and its column there.
        const int dx = kChildOrder[j].dx;
        const int dy = kChildOrder[j].dy;
        auto copy = [&](int r, int c)
        {
            cell.gridLayers[cellGridPointIndex(dx * h + r, dy * h + c, 2 * h)] =
                child.layerMap[static_cast<std::size_t>(
                    child.gridLayers[cellGridPointIndex(r, c, h)])];
        };
        for (int t = 0; t <= h; ++t)
        {
            copy(dx * h, t);
            copy(t, dy * h);
        }
    }
    return count;
}

int mergeLayers(LevelPyramid& pyramid, const CellAddress& parent)
{
    LayerMergeScratch scratch;
    return mergeLayers(pyramid, parent, scratch);
}

bool topologySafe(const LevelPyramid& pyramid, const CellAddress& parent, bool topologyTest)
{
    if (!topologyTest)
        return true;
    const QuadtreeCell& cell = cellAt(pyramid, parent);
    const int h = 1 << (parent.level - 1); // child side in grid steps; the parent's is 2h

    // The parent's layers at the nine corners of its children; the centre, off the parent's
    // border, through the layer map of child (1, 1), whose lower corner it is (the seams have
    // joined the four children's layers there).
    int coarse[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (r != 1 || c != 1)
                coarse[r][c] = cell.gridLayers[cellGridPointIndex(r * h, c * h, 2 * h)];
    const QuadtreeCell& last = cellAt(pyramid, childAddress(parent, {1, 1}));
    coarse[1][1] =
        last.layerMap[static_cast<std::size_t>(last.gridLayers[cellGridPointIndex(0, 0, h)])];
    if (saddle(coarse[0][0], coarse[2][2], coarse[0][2], coarse[2][0]))
        return false;

    for (const ChildOffset offset : kChildOrder)
    {
        const QuadtreeCell& child = cellAt(pyramid, childAddress(parent, offset));
        int own[2][2];
        for (int u = 0; u < 2; ++u)
            for (int v = 0; v < 2; ++v)
                own[u][v] = child.gridLayers[cellGridPointIndex(u * h, v * h, h)];
        if (saddle(own[0][0], own[1][1], own[0][1], own[1][0]))
            return false;
        // Corners in different layers of the child must stay apart in the parent.
        for (int first = 0; first < 4; ++first)
            for (int second = 0; second < 4; ++second)
            {
                const int u = first / 2, v = first % 2, p = second / 2, q = second % 2;
                if (own[u][v] != own[p][q] &&
                    coarse[offset.dx + u][offset.dy + v] == coarse[offset.dx + p][offset.dy + q])
                    return false;
            }
    }

    // Each side midpoint lies in a layer of one of its side's ends; the centre in one of a corner.
    if (coarse[0][1] != coarse[0][0] && coarse[0][1] != coarse[0][2])
        return false;
    if (coarse[1][0] != coarse[0][0] && coarse[1][0] != coarse[2][0])
        return false;
    if (coarse[2][1] != coarse[2][0] && coarse[2][1] != coarse[2][2])
        return false;
    if (coarse[1][2] != coarse[0][2] && coarse[1][2] != coarse[2][2])
        return false;
    const int centre = coarse[1][1];
    return centre == coarse[0][0] || centre == coarse[0][2] || centre == coarse[2][0] ||
           centre == coarse[2][2];
}

void buildCoarserLevel(const GridFrame& frame, const MeshingOptions& options, LevelPyramid& pyramid,
                       int level)
{
    const auto k = static_cast<std::size_t>(level);
    const int columns = pyramid.columns.at(k);
    const int rows = pyramid.rows.at(k);
    std::vector<QuadtreeCell>& cells = pyramid.levels.at(k);
    const std::size_t stored = storedCellCount(pyramid, level);
    reserveTouchedPages(cells, stored);
    cells.resize(stored);

    // One stored cell: merged from its children, or, when a child is not stored, the level's
    // padding cell there (it covers padding only).
    auto buildStored = [&](int x, int y, LayerMergeScratch& layers, QefWorkspace& workspace)
    {
        const CellAddress address{level, x, y};
        if (!isStored(pyramid, address))
            return;
        if (isStored(pyramid, childAddress(address, {1, 1})))
        {
            buildCell(frame, options, pyramid, address, layers, workspace);
            return;
        }
        // Its layer map is its parent's to write, as for every stored cell.
        QuadtreeCell& cell = cellAt(pyramid, address);
        paddingCellAt(pyramid, address, cell);
        cell.layerMap.clear();
    };

    if (threadLimit() > 1 && columns > 1)
    {
        // By rows on the threads, each with its own scratch: a cell writes only its own record
        // and reads the finished level below.
        struct Scratch
        {
            LayerMergeScratch layers;
            QefWorkspace workspace;
        };
        forRowsInParallel<Scratch>(columns, {},
                                   [&](int x, Scratch& scratch)
                                   {
                                       for (int y = 0; y < rows; ++y)
                                           buildStored(x, y, scratch.layers, scratch.workspace);
                                   });
        return;
    }
    LayerMergeScratch layers;
    QefWorkspace workspace;
    for (int x = 0; x < columns; ++x)
        for (int y = 0; y < rows; ++y)
            buildStored(x, y, layers, workspace);
}

void buildPaddingLevels(const GridFrame& frame, const MeshingOptions& options,
                        LevelPyramid& pyramid)
{
    pyramid.padding.assign(static_cast<std::size_t>(pyramid.depth) + 1, PaddingLevel{});

    // Level 0: every column and every row of padding squares, built as level-0 cells.
    PaddingLevel& finest = pyramid.padding[0];
    const int finestSide = levelSide(pyramid.depth, 0);
    buildPaddingLeaf(frame, options, 0, 0, finest.cell);
    QuadtreeCell cell;
    for (int t = 0; t < finestSide; ++t)
    {
        buildPaddingLeaf(frame, options, t, 0, cell);
        finest.massX.push_back(cell.massPoint[0].x);
        finest.vertexX.push_back(cell.vertices[0].x);
        buildPaddingLeaf(frame, options, 0, t, cell);
        finest.massY.push_back(cell.massPoint[0].y);
        finest.vertexY.push_back(cell.vertices[0].y);
    }
    finest.cell.gridLayers.clear();

    // Each coarser level: its padding cell merged from four padding children as every cell is,
    // then the mass point and vertex of every column (row) from the children in its columns
    // (rows).
    LayerMergeScratch layers;
    QefWorkspace workspace;
    for (int level = 1; level <= pyramid.depth; ++level)
    {
        const PaddingLevel& below = pyramid.padding[static_cast<std::size_t>(level - 1)];
        LevelPyramid family;
        family.depth = level;
        family.columns.assign(static_cast<std::size_t>(level) + 1, 1);
        family.rows.assign(static_cast<std::size_t>(level) + 1, 1);
        family.columns[static_cast<std::size_t>(level - 1)] = 2;
        family.rows[static_cast<std::size_t>(level - 1)] = 2;
        family.levels.resize(static_cast<std::size_t>(level) + 1);
        family.levels[static_cast<std::size_t>(level - 1)].resize(4);
        family.levels[static_cast<std::size_t>(level)].resize(1);
        const CellAddress parent{level, 0, 0};
        for (const ChildOffset offset : kChildOrder)
        {
            const CellAddress child = childAddress(parent, offset);
            paddingCellAt(pyramid, child, cellAt(family, child));
        }
        buildCell(frame, options, family, parent, layers, workspace);
        // The merge maps the children's layers as it maps those of every padding cell below.
        pyramid.padding[static_cast<std::size_t>(level - 1)].cell.layerMap =
            cellAt(family, childAddress(parent, {0, 0})).layerMap;

        PaddingLevel& padding = pyramid.padding[static_cast<std::size_t>(level)];
        QuadtreeCell& merged = cellAt(family, parent);
        // Every grid layer of a padding cell is 0, and the solves below read none: the copies
        // for each column and row leave them out.
        merged.gridLayers.clear();
        padding.cell = merged;
        if (merged.layerCount == 0)
            continue;
        const int side = levelSide(pyramid.depth, level);
        for (int axis = 0; axis < 2; ++axis)
            for (int t = 0; t < side; ++t)
            {
                for (const ChildOffset offset : kChildOrder)
                {
                    Vector3& mass = cellAt(family, childAddress(parent, offset)).massPoint[0];
                    mass.x = below.massX[static_cast<std::size_t>(axis == 0 ? 2 * t + offset.dx
                                                                            : offset.dx)];
                    mass.y = below.massY[static_cast<std::size_t>(axis == 1 ? 2 * t + offset.dy
                                                                            : offset.dy)];
                }
                mergedMassPoint(family, parent, workspace);
                cell = merged;
                solveQef(qefFrameOf(frame, level, axis == 0 ? t : 0, axis == 1 ? t : 0), options,
                         cell, workspace);
                if (axis == 0)
                {
                    padding.massX.push_back(merged.massPoint[0].x);
                    padding.vertexX.push_back(cell.vertices[0].x);
                }
                else
                {
                    padding.massY.push_back(merged.massPoint[0].y);
                    padding.vertexY.push_back(cell.vertices[0].y);
                }
            }
    }
}
