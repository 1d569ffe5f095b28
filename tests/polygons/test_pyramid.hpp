#pragma once

#include "cloud/meshing_context.hpp"
#include "cloud/point_cloud.hpp"
#include "polygons/polygon_generator.hpp"
#include "quadtree/quadtree.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

// Hand-made quadtree pyramids for the polygon tests. Grid point (x, y) stands at world (x, y)
// (boundsMin at the origin, grid length 1); a leaf's vertices sit above the centre of its square.
// The pyramid must stay where initPyramid filled it: the context refers to the cloud.
struct TestPyramid
{
    PointCloud cloud;
    MeshingContext context;
    PolygonGenerator generator;
};

// Levels 0 .. depth with every cell empty; level-0 cells collapsible, coarser cells not, so
// until cells are changed the leaves are the level-0 cells.
inline void initPyramid(TestPyramid& pyramid, int depth, double groundHeight)
{
    pyramid.cloud.boundsMin = {0.0, 0.0, groundHeight};
    pyramid.cloud.groundHeight = groundHeight;
    pyramid.context.pointCloud = &pyramid.cloud;
    pyramid.context.depth = depth;
    pyramid.context.gridSize = (1 << depth) + 1;
    pyramid.context.levels.assign(static_cast<std::size_t>(depth) + 1, {});
    for (int k = 0; k <= depth; ++k)
    {
        const std::size_t side = static_cast<std::size_t>(1) << (depth - k);
        QuadtreeCell cell;
        cell.level = static_cast<std::int8_t>(k);
        cell.collapsible = k == 0;
        pyramid.context.levels[static_cast<std::size_t>(k)].assign(side * side, cell);
    }
    pyramid.generator.context = &pyramid.context;
}

inline QuadtreeCell& cellOf(TestPyramid& pyramid, CellAddress address)
{
    return cellAt(pyramid.context, address);
}

// Makes `address` a leaf with one layer per entry of `heights` and the given layer of each grid
// point it covers (point (r, c) of the cell at r (s + 1) + c). An empty `gridLayers` puts every
// point on layer 0. Cells above it must be marked not collapsible (the default).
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
    cell.gridLayers = std::move(gridLayers);
    return cell;
}

// Makes every level-0 cell a one-layer leaf at height z.
inline void setFlatLevel0(TestPyramid& pyramid, double z)
{
    const int side = 1 << pyramid.context.depth;
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            setLeaf(pyramid, {0, x, y}, {z});
}

inline const CornerLayers& cornerOf(const TestPyramid& pyramid, int x, int y)
{
    return pyramid.context.cornerLayers[static_cast<std::size_t>(x * pyramid.context.gridSize + y)];
}

// The first two walks of generatePolygons, so a test can call the triangle walk piece by piece.
inline void prepareLeaves(TestPyramid& pyramid)
{
    const CellAddress top{pyramid.context.depth, 0, 0};
    const std::size_t n = static_cast<std::size_t>(pyramid.context.gridSize);
    pyramid.context.cornerLayers.assign(n * n, CornerLayers{});
    collectLeafLayers(pyramid.generator, top);
    emitVertices(pyramid.generator, top);
}
