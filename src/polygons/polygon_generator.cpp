#include <chrono>
#include <cstdio>
#define TT(name, stmt)                                                                             \
    {                                                                                              \
        auto t0_ = std::chrono::steady_clock::now();                                               \
        stmt;                                                                                      \
        fprintf(stderr, "T %s %.3f\n", name,                                                       \
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count());    \
    }
#include "polygons/polygon_generator.hpp"

#include "cloud/grid_index.hpp"
#include "cloud/point_cloud.hpp"
#include "parallel/happens_before.hpp"
#include "parallel/page_touch.hpp"
#include "parallel/thread_limit.hpp"
#include "polygons/triangles.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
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

// The entry of `address` in the leaf index.
std::int32_t& leafSlot(PolygonGenerator& generator, const CellAddress& address)
{
    return generator.leaves.leafIndex.at(static_cast<std::size_t>(address.level))[quadtreeCellIndex(
        address.x, address.y, generator.pyramid->depth, address.level)];
}

std::int32_t leafSlot(const PolygonGenerator& generator, const CellAddress& address)
{
    return generator.leaves.leafIndex.at(static_cast<std::size_t>(address.level))[quadtreeCellIndex(
        address.x, address.y, generator.pyramid->depth, address.level)];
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

// Every vertex index must fit the faces' 32-bit ints; only a grid far deeper than memory allows
// for most machines could give more vertices.
void checkVertexCount(std::size_t count)
{
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw InputError{"", 0, "the mesh has more vertices than its 32-bit indices can address"};
}

// The vertices a leaf adds: one per layer, none for a single layer on the ground (a ground layer
// under a raised one is the foot of the wall between them).
std::size_t leafVertexCount(const GridFrame& frame, const QuadtreeCell& cell)
{
    if (cell.layerCount == 1 &&
        std::abs(cell.vertices[0].z - frame.groundHeight) < kGroundTolerance)
        return 0;
    return static_cast<std::size_t>(cell.layerCount);
}

// The leaf's border slots, its leaf index entry and its height order, into leaves[number].
void addLeaf(PolygonGenerator& generator, const CellAddress& address, std::size_t number)
{
    const QuadtreeCell& cell = cellAt(*generator.pyramid, address);
    LeafMeshData& leaves = generator.leaves;
    writeBorderSlots(leaves, cell, address);
    leafSlot(generator, address) = static_cast<std::int32_t>(number);
    sortLayersByHeight(cell, leaves.leaves[number]);
}

// The leaf's vertices into the sized vertex list from `base` on, and its meshVertexBase.
void placeLeafVertices(PolygonGenerator& generator, const CellAddress& address, std::size_t base)
{
    const QuadtreeCell& cell = cellAt(*generator.pyramid, address);
    LeafLayers& leaf =
        generator.leaves.leaves.at(static_cast<std::size_t>(leafSlot(generator, address)));
    const std::size_t count = leafVertexCount(*generator.frame, cell);
    if (count == 0)
    {
        leaf.meshVertexBase = -1;
        return;
    }
    leaf.meshVertexBase = static_cast<int>(base);
    for (std::size_t t = 0; t < count; ++t)
        generator.mesh.vertexList[base + t] = cell.vertices[t];
}

// A piece of the walks for one thread: a subtree (its leaves, their vertices and the triangles
// inside it), or a side or grid point between subtrees that the triangle walk visits above them.
struct WalkPiece
{
    enum class Kind : std::uint8_t
    {
        Subtree,
        Side,
        Point,
    };
    Kind kind = Kind::Subtree;
    int direction = 0;
    std::array<CellAddress, 4> cells{};
    std::size_t firstLeaf = 0;   // Subtree: the number of its first leaf
    std::size_t leafCount = 0;   // Subtree: its leaves
    std::size_t firstVertex = 0; // Subtree: the mesh index of its first vertex
    std::size_t vertexCount = 0; // Subtree: its vertices
    Mesh faces;                  // the triangles of the piece, in walk order
};

// The pieces of the triangle walk from `address` on in walk order: cells at or below `cutLevel`
// (and leaves above it) are subtrees, what cellProc does between them above that level is a
// side or a point piece each.
void planPieces(const LevelPyramid& pyramid, const CellAddress& address, int cutLevel,
                std::vector<WalkPiece>& pieces)
{
    if (address.level <= cutLevel || cellAt(pyramid, address).collapsible)
    {
        WalkPiece& piece = pieces.emplace_back();
        piece.cells[0] = address;
        return;
    }
    const CellAddress c0 = childAddress(address, {0, 0});
    const CellAddress c1 = childAddress(address, {0, 1});
    const CellAddress c2 = childAddress(address, {1, 0});
    const CellAddress c3 = childAddress(address, {1, 1});
    for (const CellAddress& child : {c0, c1, c2, c3})
        planPieces(pyramid, child, cutLevel, pieces);
    const std::pair<CellAddress, CellAddress> sides[4] = {{c0, c1}, {c2, c3}, {c0, c2}, {c1, c3}};
    for (int s = 0; s < 4; ++s)
    {
        WalkPiece& piece = pieces.emplace_back();
        piece.kind = WalkPiece::Kind::Side;
        piece.direction = s < 2 ? 0 : 1;
        piece.cells[0] = sides[s].first;
        piece.cells[1] = sides[s].second;
    }
    WalkPiece& point = pieces.emplace_back();
    point.kind = WalkPiece::Kind::Point;
    point.cells = {c0, c1, c2, c3};
}

// Leaves and vertices of the subtree at `address`.
void countSubtree(const PolygonGenerator& generator, const CellAddress& address, WalkPiece& piece)
{
    const QuadtreeCell& cell = cellAt(*generator.pyramid, address);
    if (!cell.collapsible)
    {
        for (const ChildOffset& offset : kChildOrder)
            countSubtree(generator, childAddress(address, offset), piece);
        return;
    }
    ++piece.leafCount;
    piece.vertexCount += leafVertexCount(*generator.frame, cell);
}

// collectLeafLayers and emitVertices on one subtree, its leaves and vertices numbered on from
// `leaf` and `vertex`.
void walkSubtree(PolygonGenerator& generator, const CellAddress& address, std::size_t& leaf,
                 std::size_t& vertex)
{
    const QuadtreeCell& cell = cellAt(*generator.pyramid, address);
    if (!cell.collapsible)
    {
        for (const ChildOffset& offset : kChildOrder)
            walkSubtree(generator, childAddress(address, offset), leaf, vertex);
        return;
    }
    addLeaf(generator, address, leaf++);
    placeLeafVertices(generator, address, vertex);
    vertex += leafVertexCount(*generator.frame, cell);
}

// The three walks by pieces on the threads. Leaf and vertex numbers come from prefix sums over
// the pieces' counts in walk order and the faces are joined in that order, so the mesh is the one
// of the serial walks.
void generateByPieces(PolygonGenerator& generator)
{
    const LevelPyramid& pyramid = *generator.pyramid;
    // Subtrees of 32 x 32 level-0 cells or more: enough pieces to keep every thread busy.
    const int cutLevel = std::max(0, pyramid.depth - 5);
    std::vector<WalkPiece> pieces;
    planPieces(pyramid, {pyramid.depth, 0, 0}, cutLevel, pieces);

    // Counts, then the numbers each subtree starts from.
    happensBefore(&generator);
    tbb::parallel_for(std::size_t{0}, pieces.size(),
                      [&](std::size_t p)
                      {
                          happensAfter(&generator);
                          if (pieces[p].kind == WalkPiece::Kind::Subtree)
                              countSubtree(generator, pieces[p].cells[0], pieces[p]);
                          happensBefore(&generator);
                      });
    happensAfter(&generator);
    std::size_t leaves = 0;
    std::size_t vertices = 0;
    for (WalkPiece& piece : pieces)
    {
        piece.firstLeaf = leaves;
        piece.firstVertex = vertices;
        leaves += piece.leafCount;
        vertices += piece.vertexCount;
    }
    checkVertexCount(vertices);
    reserveTouchedPages(generator.leaves.leaves, leaves);
    generator.leaves.leaves.resize(leaves);
    generator.mesh.vertexList.resize(vertices);

    // Leaves and vertices: a subtree writes its own leaves, vertices and border slots only.
    happensBefore(&generator);
    tbb::parallel_for(std::size_t{0}, pieces.size(),
                      [&](std::size_t p)
                      {
                          happensAfter(&generator);
                          WalkPiece& piece = pieces[p];
                          if (piece.kind == WalkPiece::Kind::Subtree)
                          {
                              std::size_t leaf = piece.firstLeaf;
                              std::size_t vertex = piece.firstVertex;
                              walkSubtree(generator, piece.cells[0], leaf, vertex);
                          }
                          happensBefore(&generator);
                      });
    happensAfter(&generator);

    // Triangles of every piece into its own faces, then joined in walk order.
    happensBefore(&generator);
    tbb::parallel_for(std::size_t{0}, pieces.size(),
                      [&](std::size_t p)
                      {
                          happensAfter(&generator);
                          WalkPiece& piece = pieces[p];
                          const std::array<CellAddress, 4>& c = piece.cells;
                          if (piece.kind == WalkPiece::Kind::Subtree)
                              cellProc(generator, c[0], piece.faces);
                          else if (piece.kind == WalkPiece::Kind::Side)
                              edgeProc(generator, c[0], c[1], piece.direction, piece.faces);
                          else
                              vertexProc(generator, c[0], c[1], c[2], c[3], piece.faces);
                          happensBefore(&generator);
                      });
    happensAfter(&generator);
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
    const QuadtreeCell& cell = cellAt(*generator.pyramid, address);
    if (!cell.collapsible)
    {
        for (const ChildOffset& offset : kChildOrder)
            collectLeafLayers(generator, childAddress(address, offset));
        return;
    }
    generator.leaves.leaves.emplace_back();
    addLeaf(generator, address, generator.leaves.leaves.size() - 1);
}

const LeafLayers& leafAt(const PolygonGenerator& generator, const CellAddress& address)
{
    return generator.leaves.leaves.at(static_cast<std::size_t>(leafSlot(generator, address)));
}

void prepareLeafData(PolygonGenerator& generator)
{
    const LevelPyramid& pyramid = *generator.pyramid;
    LeafMeshData& leaves = generator.leaves;
    leaves.gridSize = generator.frame->gridSize;
    const std::size_t gridPoints =
        static_cast<std::size_t>(leaves.gridSize) * static_cast<std::size_t>(leaves.gridSize);
    reserveTouchedPages(leaves.cornerLayers, gridPoints);
    leaves.cornerLayers.assign(gridPoints, CornerLayers{});
    leaves.leafIndex.resize(pyramid.levels.size());
    for (std::size_t k = 0; k < pyramid.levels.size(); ++k)
    {
        reserveTouchedPages(leaves.leafIndex[k], pyramid.levels[k].size());
        leaves.leafIndex[k].assign(pyramid.levels[k].size(), -1);
    }
    leaves.leaves.clear();
}

void emitVertices(PolygonGenerator& generator, CellAddress address)
{
    const QuadtreeCell& cell = cellAt(*generator.pyramid, address);
    if (!cell.collapsible)
    {
        for (const ChildOffset& offset : kChildOrder)
            emitVertices(generator, childAddress(address, offset));
        return;
    }
    std::vector<Vector3>& vertexList = generator.mesh.vertexList;
    const std::size_t base = vertexList.size();
    checkVertexCount(base + leafVertexCount(*generator.frame, cell));
    vertexList.resize(base + leafVertexCount(*generator.frame, cell));
    placeLeafVertices(generator, address, base);
}

void generatePolygons(PolygonGenerator& generator)
{
    const CellAddress top{generator.pyramid->depth, 0, 0};

    // Every slot starts unwritten; the leaves fill those on their borders.
    prepareLeafData(generator);
    if (threadLimit() > 1)
    {
        generateByPieces(generator);
        return;
    }
    // Border layers and height order of every leaf.
    collectLeafLayers(generator, top);
    // Mesh vertices of the leaves, depth first in child order.
    emitVertices(generator, top);
    // Surface and wall triangles.
    cellProc(generator, top);
}

void generatePolygons(const GridFrame& frame, const LevelPyramid& pyramid, Mesh& mesh, bool repair)
{
    PolygonGenerator generator;
    generator.frame = &frame;
    generator.pyramid = &pyramid;
    generator.repair = repair;
    generatePolygons(generator);
    mesh = std::move(generator.mesh);
}
