#include "polygons/polygon_generator.hpp"

#include "cloud/grid_index.hpp"
#include "cloud/point_cloud.hpp"
#include "io/errors.hpp"
#include "parallel/page_touch.hpp"
#include "parallel/thread_limit.hpp"
#include "polygons/triangles.hpp"
#include "polygons/walk_pieces.hpp"
#include "quadtree/qef.hpp"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace
{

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

// The crease of the leaf whose cell (a padding leaf's: its level's padding cell, or a copy) is
// `cell`, from the principal axes of its stored factor.
void findCrease(const QuadtreeCell& cell, LeafLayers& leaf, QefWorkspace& workspace)
{
    if (cell.hasBoundary)
    {
        leaf.creaseValue = -1.0;
        return;
    }
    const PrincipalAxes axes = principalAxes(cell, workspace);
    setLeafCrease(leaf, false, axes.values[1], axes.values[2], axes.directions[2]);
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
    findCrease(cell,
               generator.leaves.leaves.at(
                   static_cast<std::size_t>(leafSlot(std::as_const(generator), address))),
               workspace);
}

// Every vertex index must fit the faces' 32-bit ints; only a grid far deeper than memory allows
// for most machines could give more vertices.
void checkVertexCount(std::size_t count)
{
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw InputError{"", 0, "the mesh has more vertices than its 32-bit indices can address"};
}

// Counts the leaves and vertices of the subtree at `address` into `piece`.
void countSubtree(const PolygonGenerator& generator, const CellAddress& address,
                  QuadtreeCell& standIn, WalkPiece& piece)
{
    if (!isCollapsible(*generator.pyramid, address))
    {
        for (const ChildOffset& offset : kChildOrder)
            countSubtree(generator, childAddress(address, offset), standIn, piece);
        return;
    }
    const QuadtreeCell& cell = leafOrPadding(*generator.pyramid, address, standIn);
    const bool noVertex = addsNoVertex(generator, cell);
    if (!isStored(*generator.pyramid, address) && noVertex)
    {
        piece.groundLevels |= std::uint64_t{1} << address.level;
        return;
    }
    ++piece.leafCount;
    if (!noVertex)
        piece.vertexCount += static_cast<std::size_t>(cell.layerCount);
}

// collectLeafLayers, collectLeafAxes and emitVertices on one subtree, its leaves and vertices
// numbered on from `leaf` and `vertex`. Writes only its own leaves, vertices, border slots and
// leaf index entries; the padding leaves with vertices go to the piece's list.
void walkSubtree(PolygonGenerator& generator, const CellAddress& address, QuadtreeCell& standIn,
                 QefWorkspace& workspace, WalkPiece& piece, std::size_t& leaf, std::size_t& vertex)
{
    if (!isCollapsible(*generator.pyramid, address))
    {
        for (const ChildOffset& offset : kChildOrder)
            walkSubtree(generator, childAddress(address, offset), standIn, workspace, piece, leaf,
                        vertex);
        return;
    }
    const QuadtreeCell& cell = leafOrPadding(*generator.pyramid, address, standIn);
    LeafMeshData& leaves = generator.leaves;
    const bool stored = isStored(*generator.pyramid, address);
    const bool noVertex = addsNoVertex(generator, cell);
    if (!stored && noVertex)
    {
        // The shared entry of the level, made by the first piece that reaches one.
        const std::uint64_t bit = std::uint64_t{1} << address.level;
        if ((piece.ownedLevels & bit) == 0)
            return;
        piece.ownedLevels &= ~bit;
        leaves.groundPaddingLeaf.at(static_cast<std::size_t>(address.level)) =
            static_cast<std::int32_t>(leaf);
        sortLayersByHeight(cell, leaves.leaves[leaf]);
        findCrease(cell, leaves.leaves[leaf++], workspace);
        return;
    }
    const auto number = static_cast<std::int32_t>(leaf);
    if (stored)
        leaves.leafIndex.at(static_cast<std::size_t>(address.level))
            .at(storedCellIndex(*generator.pyramid, address)) = number;
    else
        piece.paddingLeaves.push_back({{address.level, address.x, address.y}, number});
    LeafLayers& entry = leaves.leaves[leaf++];
    sortLayersByHeight(cell, entry);
    findCrease(cell, entry, workspace);
    if (noVertex)
    {
        entry.meshVertexBase = -1;
        return;
    }
    entry.meshVertexBase = static_cast<int>(vertex);
    for (int t = 0; t < cell.layerCount; ++t)
        generator.mesh.vertexList[vertex++] = cell.vertices[static_cast<std::size_t>(t)];
}

// Runs `work(piece, standIns)` for every piece on the threads, each thread with its own working
// cells for padding leaves.
template <typename Work> void forEachPiece(std::vector<WalkPiece>& pieces, Work&& work)
{
    tbb::enumerable_thread_specific<std::array<QuadtreeCell, 4>> standIns;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pieces.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range)
                      {
                          for (std::size_t p = range.begin(); p < range.end(); ++p)
                              work(pieces[p], standIns.local());
                      });
}

// The three walks by pieces on the threads. Leaf and vertex numbers come from prefix sums over
// the pieces' counts in walk order and the faces are joined in that order, so the mesh is the one
// of the serial walks.
void generateByPieces(PolygonGenerator& generator)
{
    std::vector<WalkPiece> pieces = planWalkPieces(*generator.pyramid);

    forEachPiece(pieces,
                 [&](WalkPiece& piece, std::array<QuadtreeCell, 4>& standIns)
                 {
                     if (piece.kind == WalkPiece::Kind::Subtree)
                         countSubtree(generator, piece.cells[0], standIns[0], piece);
                 });
    // The shared ground padding entries go to the first piece reaching each level; then the
    // numbers each subtree starts from.
    std::uint64_t claimed = 0;
    std::size_t leaves = 0;
    std::size_t vertices = 0;
    for (WalkPiece& piece : pieces)
    {
        piece.ownedLevels = piece.groundLevels & ~claimed;
        claimed |= piece.groundLevels;
        piece.firstLeaf = leaves;
        piece.firstVertex = vertices;
        leaves += piece.leafCount + static_cast<std::size_t>(std::popcount(piece.ownedLevels));
        vertices += piece.vertexCount;
    }
    checkVertexCount(vertices);
    reserveTouchedPages(generator.leaves.leaves, leaves);
    generator.leaves.leaves.resize(leaves);
    generator.mesh.vertexList.resize(vertices);

    tbb::enumerable_thread_specific<QefWorkspace> workspaces;
    forEachPiece(pieces,
                 [&](WalkPiece& piece, std::array<QuadtreeCell, 4>& standIns)
                 {
                     if (piece.kind != WalkPiece::Kind::Subtree)
                         return;
                     std::size_t leaf = piece.firstLeaf;
                     std::size_t vertex = piece.firstVertex;
                     walkSubtree(generator, piece.cells[0], standIns[0], workspaces.local(), piece,
                                 leaf, vertex);
                 });
    for (const WalkPiece& piece : pieces)
        for (const auto& [key, number] : piece.paddingLeaves)
            generator.leaves.paddingLeafIndex[key] = number;

    // Triangles of every piece into its own faces, then joined in walk order.
    forEachPiece(pieces,
                 [&](WalkPiece& piece, std::array<QuadtreeCell, 4>& standIns)
                 {
                     const std::array<CellAddress, 4>& c = piece.cells;
                     if (piece.kind == WalkPiece::Kind::Subtree)
                         cellProc(generator, c[0], piece.faces, standIns);
                     else if (piece.kind == WalkPiece::Kind::Side)
                         edgeProc(generator, c[0], c[1], piece.direction, piece.faces, standIns);
                     else
                         vertexProc(generator, c[0], c[1], c[2], c[3], piece.faces, standIns);
                 });
    std::size_t triangles = 0;
    for (const WalkPiece& piece : pieces)
        triangles += piece.faces.triangleList.size();
    Mesh& mesh = generator.mesh;
    mesh.triangleList.reserve(triangles);
    mesh.triangleKindList.reserve(triangles);
    for (const WalkPiece& piece : pieces)
    {
        mesh.triangleList.insert(mesh.triangleList.end(), piece.faces.triangleList.begin(),
                                 piece.faces.triangleList.end());
        mesh.triangleKindList.insert(mesh.triangleKindList.end(),
                                     piece.faces.triangleKindList.begin(),
                                     piece.faces.triangleKindList.end());
    }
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
    const QuadtreeCell& cell = leafOrPadding(*generator.pyramid, address, generator.standIns[0]);
    LeafMeshData& leaves = generator.leaves;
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
    leaves.paddingLeafIndex.clear();
    leaves.groundPaddingLeaf.assign(pyramid.levels.size(), -1);
    leaves.leafIndex.resize(pyramid.levels.size());
    for (std::size_t k = 0; k < pyramid.levels.size(); ++k)
    {
        reserveTouchedPages(leaves.leafIndex[k], pyramid.levels[k].size());
        leaves.leafIndex[k].assign(pyramid.levels[k].size(), -1);
    }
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
    const QuadtreeCell& cell = leafOrPadding(*generator.pyramid, address, generator.standIns[0]);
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

    // No leaf reached yet.
    prepareLeafData(generator);
    if (threadLimit() > 1)
    {
        generateByPieces(generator);
        return;
    }
    // Border layers and height order of every leaf.
    collectLeafLayers(generator, top);
    // Principal axes of the leaves without boundary, for the diagonal scores.
    collectLeafAxes(generator, top);
    // Mesh vertices of the leaves, depth first in child order.
    emitVertices(generator, top);
    // Surface and wall triangles.
    cellProc(generator, top);
}

CornerLayers cornerLayersAt(const PolygonGenerator& generator, int x, int y)
{
    const LevelPyramid& pyramid = *generator.pyramid;
    const int cells = generator.frame->gridSize - 1;
    CornerLayers corner;
    for (int q = 0; q < 4; ++q)
    {
        // The unit square of slot q: below (left of) the point for q < 2 (q even), else above.
        const int ux = x - (q < 2 ? 1 : 0);
        const int uy = y - (q % 2 == 0 ? 1 : 0);
        if (ux < 0 || uy < 0 || ux >= cells || uy >= cells)
            continue;
        CellAddress leaf{pyramid.depth, 0, 0};
        while (!isCollapsible(pyramid, leaf) && leaf.level > 0)
            leaf = {leaf.level - 1, ux >> (leaf.level - 1), uy >> (leaf.level - 1)};
        const int s = 1 << leaf.level;
        const int r = x - leaf.x * s;
        const int c = y - leaf.y * s;
        if (isCollapsible(pyramid, leaf) && (r == 0 || c == 0 || r == s || c == s))
            corner.slot[q] = leafLayerAt(generator, leaf, x, y);
    }
    return corner;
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
