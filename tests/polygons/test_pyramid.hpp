#pragma once

#include "polygons/polygon_generator.hpp"
#include "polygons/triangles.hpp"
#include "quadtree/quadtree.hpp"
#include "support/border_layers.hpp"
#include "support/stage_records.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

// Hand-made quadtree pyramids for the polygon tests. Grid point (x, y) stands at world (x, y)
// (boundsMin at the origin, grid length 1); a leaf's vertices sit above the centre of its square.
// The pyramid must stay where initPyramid filled it: the generator refers to its records.
struct TestPyramid
{
    StageRecords records; // frame and pyramid
    PolygonGenerator generator;
    // The principal axes of hand-made leaves, which have no QEF factor to compute them from:
    // prepareLeaves gives them to the leaves at these addresses (through setLeafCrease), every
    // other leaf is no crease leaf.
    struct Axes
    {
        CellAddress address;
        double middleValue = 0.0;
        double leastValue = 0.0;
        Vector3 leastDirection;
    };
    std::vector<Axes> leafAxes;
};

// Levels 0 .. depth with every cell empty; level-0 cells collapsible, coarser cells not, so
// until cells are changed the leaves are the level-0 cells.
inline void initPyramid(TestPyramid& pyramid, int depth, double groundHeight)
{
    pyramid.records.frame.origin = {0.0, 0.0, groundHeight};
    pyramid.records.frame.groundHeight = groundHeight;
    pyramid.records.frame.depth = depth;
    pyramid.records.frame.gridSize = (1 << depth) + 1;
    pyramid.records.pyramid.depth = depth;
    pyramid.records.pyramid.levels.assign(static_cast<std::size_t>(depth) + 1, {});
    pyramid.records.pyramid.columns.clear();
    pyramid.records.pyramid.rows.clear();
    for (int k = 0; k <= depth; ++k)
    {
        const std::size_t side = static_cast<std::size_t>(1) << (depth - k);
        // Every cell stored: no padding.
        pyramid.records.pyramid.columns.push_back(static_cast<std::int32_t>(side));
        pyramid.records.pyramid.rows.push_back(static_cast<std::int32_t>(side));
        QuadtreeCell cell;
        cell.level = static_cast<std::int8_t>(k);
        cell.collapsible = k == 0;
        pyramid.records.pyramid.levels[static_cast<std::size_t>(k)].assign(side * side, cell);
    }
    pyramid.generator.frame = &pyramid.records.frame;
    pyramid.generator.pyramid = &pyramid.records.pyramid;
}

inline QuadtreeCell& cellOf(TestPyramid& pyramid, CellAddress address)
{
    return cellAt(pyramid.records.pyramid, address);
}

// What polygon generation keeps of the leaf at `address` (reached by the leaf walks).
inline const LeafLayers& leafOf(const TestPyramid& pyramid, CellAddress address)
{
    return leafAt(pyramid.generator, address);
}

// Makes `address` a leaf with one layer per entry of `heights` and the given layer of each grid
// point it covers (point (r, c) of the cell at r (s + 1) + c; the cell keeps those of its border,
// see borderLayers). An empty `gridLayers` puts every point on layer 0. Cells above it must be
// marked not collapsible (the default).
inline QuadtreeCell& setLeaf(TestPyramid& pyramid, CellAddress address,
                             std::initializer_list<double> heights,
                             std::vector<int> gridLayers = {})
{
    QuadtreeCell& cell = cellOf(pyramid, address);
    const int s = 1 << address.level;
    cell.collapsible = true;
    cell.layerCount = static_cast<std::int32_t>(heights.size());
    cell.vertices.clear();
    for (const double z : heights)
        cell.vertices.push_back({address.x * s + 0.5 * s, address.y * s + 0.5 * s, z});
    if (gridLayers.empty())
        gridLayers.assign(static_cast<std::size_t>((s + 1) * (s + 1)), 0);
    cell.gridLayers = borderLayers(gridLayers, s);
    return cell;
}

// Makes every level-0 cell a one-layer leaf at height z.
inline void setFlatLevel0(TestPyramid& pyramid, double z)
{
    const int side = 1 << pyramid.records.frame.depth;
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            setLeaf(pyramid, {0, x, y}, {z});
}

// Makes `address` a leaf whose layers are the distinct heights of the grid points it covers,
// numbered in the order the points are first met (r outer, c inner), one vertex per height.
inline QuadtreeCell& setLeafFromHeights(TestPyramid& pyramid, CellAddress address,
                                        const std::function<double(int, int)>& heightAt)
{
    QuadtreeCell& cell = setLeaf(pyramid, address, {});
    const int s = 1 << address.level;
    const Vector3 centre{address.x * s + 0.5 * s, address.y * s + 0.5 * s, 0.0};
    for (int r = 0; r <= s; ++r)
        for (int c = 0; c <= s; ++c)
        {
            const double z = heightAt(address.x * s + r, address.y * s + c);
            int layer = 0;
            while (layer < cell.layerCount && cell.vertices[static_cast<std::size_t>(layer)].z != z)
                ++layer;
            if (layer == cell.layerCount)
            {
                cell.vertices.push_back({centre.x, centre.y, z});
                ++cell.layerCount;
            }
            if (r == 0 || c == 0 || r == s || c == s)
                cell.gridLayers[cellGridPointIndex(r, c, s)] = layer;
        }
    return cell;
}

// depth 2 (grid points 0 .. 4): the top cell split; level-1 cells (0, 0) and (1, 0) are leaves,
// (0, 1) and (1, 1) are split into level-0 leaves. One-layer leaves at height z.
inline void buildMixedPyramid(TestPyramid& pyramid, double z)
{
    initPyramid(pyramid, 2, 0.0);
    setFlatLevel0(pyramid, z);
    setLeaf(pyramid, {1, 0, 0}, {z});
    setLeaf(pyramid, {1, 1, 0}, {z});
}

// The leaf covering the unit square with lower corner (ux, uy), found by descending from the top.
inline CellAddress leafCovering(const TestPyramid& pyramid, int ux, int uy)
{
    for (int k = pyramid.records.frame.depth;; --k)
    {
        const CellAddress address{k, ux >> k, uy >> k};
        if (cellAt(pyramid.records.pyramid, address).collapsible)
            return address;
    }
}

inline CornerLayers cornerOf(const TestPyramid& pyramid, int x, int y)
{
    return cornerLayersAt(pyramid.generator, x, y);
}

// Gives the leaf at `address` the principal axes its QEF would: middle and smallest principal
// value, direction of the smallest.
inline void setLeafAxes(TestPyramid& pyramid, CellAddress address, double middleValue,
                        double leastValue, Vector3 leastDirection)
{
    pyramid.leafAxes.push_back({address, middleValue, leastValue, leastDirection});
}

// The walks of generatePolygons before the triangle walk, with the leaf axes of `leafAxes` in
// place of collectLeafAxes (hand-made cells have no QEF factor), so a test can call the triangle
// walk piece by piece.
inline void prepareLeaves(TestPyramid& pyramid)
{
    const CellAddress top{pyramid.records.frame.depth, 0, 0};
    prepareLeafData(pyramid.generator);
    collectLeafLayers(pyramid.generator, top);
    for (const TestPyramid::Axes& axes : pyramid.leafAxes)
        setLeafCrease(pyramid.generator.leaves.leaves.at(
                          static_cast<std::size_t>(leafSlot(pyramid.generator, axes.address))),
                      cellOf(pyramid, axes.address).hasBoundary, axes.middleValue, axes.leastValue,
                      axes.leastDirection);
    emitVertices(pyramid.generator, top);
}

// generatePolygons on a hand-made pyramid: prepareLeaves, then the triangle walk.
inline void meshPyramid(TestPyramid& pyramid)
{
    prepareLeaves(pyramid);
    cellProc(pyramid.generator, {pyramid.records.frame.depth, 0, 0});
}
