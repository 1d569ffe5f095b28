#include "polygons/polygon_generator.hpp"

#include "cloud/grid_index.hpp"
#include "cloud/point_cloud.hpp"
#include "polygons/triangles.hpp"
#include "quadtree/qef.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace
{

CornerLayers& cornerAt(LeafMeshData& leaves, int x, int y)
{
    return leaves.cornerLayers[gridPointIndex(x, y, leaves.gridSize)];
}

// Whether a leaf adds no mesh vertex. Only a single layer is dropped on the ground: a ground layer
// under a raised one is the foot of the wall between them.
bool addsNoVertex(const PolygonGenerator& generator, const QuadtreeCell& leaf)
{
    return leaf.layerCount == 1 &&
           std::abs(leaf.vertices[0].z - generator.frame->groundHeight) < kGroundTolerance;
}

// Enters the leaf at `address` into the leaf index as leaf `index`.
void setLeafSlot(PolygonGenerator& generator, const CellAddress& address, std::int32_t index)
{
    LeafMeshData& leaves = generator.leaves;
    if (isStored(*generator.pyramid, address))
        leaves.leafIndex.at(static_cast<std::size_t>(address.level))
            .at(storedCellIndex(*generator.pyramid, address)) = index;
    else
        leaves.paddingLeafIndex[{address.level, address.x, address.y}] = index;
}

// Writes the leaf's layer at each of its border grid points into the slots whose unit square
// lies inside the leaf. A corner point is reached twice with the same value.
void writeBorderSlots(LeafMeshData& leaves, const QuadtreeCell& leaf, CellAddress address)
{
    const int s = 1 << address.level;
    const int x0 = address.x * s;
    const int y0 = address.y * s;
    auto g = [&](int r, int c) { return leaf.gridLayers[cellGridPointIndex(r, c, s)]; };

    for (int r = 0; r < s; ++r)
    {
        cornerAt(leaves, x0 + r, y0).slot[3] = g(r, 0);
        cornerAt(leaves, x0 + r, y0 + s).slot[2] = g(r, s);
    }
    for (int r = 1; r <= s; ++r)
    {
        cornerAt(leaves, x0 + r, y0).slot[1] = g(r, 0);
        cornerAt(leaves, x0 + r, y0 + s).slot[0] = g(r, s);
    }
    for (int c = 0; c < s; ++c)
    {
        cornerAt(leaves, x0, y0 + c).slot[3] = g(0, c);
        cornerAt(leaves, x0 + s, y0 + c).slot[1] = g(s, c);
    }
    for (int c = 1; c <= s; ++c)
    {
        cornerAt(leaves, x0, y0 + c).slot[2] = g(0, c);
        cornerAt(leaves, x0 + s, y0 + c).slot[0] = g(s, c);
    }
}

// (layer, z) for every layer, ascending z. An insertion sort with a strict comparison: the lists
// hold a handful of layers, it allocates nothing, and equal heights keep their layer order.
void sortLayersByHeight(const QuadtreeCell& cell, LeafLayers& leaf)
{
    leaf.layersByHeight.clear();
    leaf.layersByHeight.reserve(static_cast<std::size_t>(cell.layerCount));
    for (int t = 0; t < cell.layerCount; ++t)
    {
        const LayerHeight entry{t, cell.vertices[static_cast<std::size_t>(t)].z};
        leaf.layersByHeight.push_back(entry);
        std::size_t j = leaf.layersByHeight.size() - 1;
        for (; j > 0 && entry.z < leaf.layersByHeight[j - 1].z; --j)
            leaf.layersByHeight[j] = leaf.layersByHeight[j - 1];
        leaf.layersByHeight[j] = entry;
    }
}

void collectLeafAxes(PolygonGenerator& generator, CellAddress address, QefWorkspace& workspace)
{
    const LevelPyramid& pyramid = *generator.pyramid;
    if (!isCollapsible(pyramid, address))
    {
        for (const ChildOffset& offset : kChildOrder)
            collectLeafAxes(generator, childAddress(address, offset), workspace);
        return;
    }
    // A padding leaf has the factor of its level's padding cell.
    const QuadtreeCell& cell =
        isStored(pyramid, address)
            ? cellAt(pyramid, address)
            : pyramid.padding.at(static_cast<std::size_t>(address.level)).cell;
    if (cell.hasBoundary)
        return;
    const PrincipalAxes axes = principalAxes(cell, workspace);
    setLeafCrease(generator.leaves.leaves.at(
                      static_cast<std::size_t>(leafSlot(std::as_const(generator), address))),
                  false, axes.values[1], axes.values[2], axes.directions[2]);
}

} // namespace

void collectLeafLayers(PolygonGenerator& generator, CellAddress address)
{
    if (!isCollapsible(*generator.pyramid, address))
    {
        for (const ChildOffset& offset : kChildOrder)
            collectLeafLayers(generator, childAddress(address, offset));
        return;
    }
    const QuadtreeCell& cell = cellOrPadding(*generator.pyramid, address, generator.standIns[0]);
    LeafMeshData& leaves = generator.leaves;
    writeBorderSlots(leaves, cell, address);
    if (!isStored(*generator.pyramid, address) && addsNoVertex(generator, cell))
    {
        // One entry for every such padding leaf of the level.
        std::int32_t& shared = leaves.groundPaddingLeaf.at(static_cast<std::size_t>(address.level));
        if (shared >= 0)
            return;
        shared = static_cast<std::int32_t>(leaves.leaves.size());
        sortLayersByHeight(cell, leaves.leaves.emplace_back());
        return;
    }
    setLeafSlot(generator, address, static_cast<std::int32_t>(leaves.leaves.size()));
    sortLayersByHeight(cell, leaves.leaves.emplace_back());
}

void prepareLeafData(PolygonGenerator& generator)
{
    const LevelPyramid& pyramid = *generator.pyramid;
    LeafMeshData& leaves = generator.leaves;
    leaves.gridSize = generator.frame->gridSize;
    leaves.cornerLayers.assign(static_cast<std::size_t>(leaves.gridSize) *
                                   static_cast<std::size_t>(leaves.gridSize),
                               CornerLayers{});
    leaves.paddingLeafIndex.clear();
    leaves.groundPaddingLeaf.assign(pyramid.levels.size(), -1);
    leaves.leafIndex.resize(pyramid.levels.size());
    for (std::size_t k = 0; k < pyramid.levels.size(); ++k)
        leaves.leafIndex[k].assign(pyramid.levels[k].size(), -1);
    leaves.leaves.clear();
}

void setLeafCrease(LeafLayers& leaf, bool hasBoundary, double middleValue, double leastValue,
                   const Vector3& leastDirection)
{
    leaf.creaseValue = -1.0;
    if (hasBoundary || !(leastValue < kCreaseValue))
        return;
    // Columns of a single-precision decomposition: their floats give back the same doubles.
    leaf.creaseDirection[0] = static_cast<float>(leastDirection.x);
    leaf.creaseDirection[1] = static_cast<float>(leastDirection.y);
    leaf.creaseDirection[2] = static_cast<float>(leastDirection.z);
    leaf.creaseValue = middleValue;
}

void collectLeafAxes(PolygonGenerator& generator, CellAddress address)
{
    QefWorkspace workspace;
    collectLeafAxes(generator, address, workspace);
}

void emitVertices(PolygonGenerator& generator, CellAddress address)
{
    if (!isCollapsible(*generator.pyramid, address))
    {
        for (const ChildOffset& offset : kChildOrder)
            emitVertices(generator, childAddress(address, offset));
        return;
    }
    const QuadtreeCell& cell = cellOrPadding(*generator.pyramid, address, generator.standIns[0]);
    LeafLayers& leaf = generator.leaves.leaves.at(
        static_cast<std::size_t>(leafSlot(std::as_const(generator), address)));
    if (addsNoVertex(generator, cell))
    {
        leaf.meshVertexBase = -1;
        return;
    }
    std::vector<Vector3>& vertexList = generator.mesh.vertexList;
    // The faces index vertices with 32-bit ints; only a grid far deeper than memory allows for
    // most machines could give more vertices.
    if (vertexList.size() + static_cast<std::size_t>(cell.layerCount) >
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw InputError{"", 0, "the mesh has more vertices than its 32-bit indices can address"};
    leaf.meshVertexBase = static_cast<int>(vertexList.size());
    for (int t = 0; t < cell.layerCount; ++t)
        vertexList.push_back(cell.vertices[static_cast<std::size_t>(t)]);
}

void generatePolygons(PolygonGenerator& generator)
{
    const CellAddress top{generator.pyramid->depth, 0, 0};

    // Every slot starts unwritten; the leaves fill those on their borders.
    prepareLeafData(generator);
    // Border layers and height order of every leaf.
    collectLeafLayers(generator, top);
    // Principal axes of the leaves without boundary, for the diagonal scores.
    collectLeafAxes(generator, top);
    // Mesh vertices of the leaves, depth first in child order.
    emitVertices(generator, top);
    // Surface and wall triangles.
    cellProc(generator, top);
}

void generatePolygons(const GridFrame& frame, const LevelPyramid& pyramid, Mesh& mesh, bool repair,
                      const GridRegion& owned)
{
    PolygonGenerator generator;
    generator.frame = &frame;
    generator.pyramid = &pyramid;
    generator.repair = repair;
    generator.owned = owned;
    generatePolygons(generator);
    mesh = std::move(generator.mesh);
}
