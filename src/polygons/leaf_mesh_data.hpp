#pragma once

#include "cloud/grid_index.hpp"
#include "cloud/vector3.hpp"
#include "polygons/corner_layers.hpp"
#include "quadtree/small_list.hpp"

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

// What the diagonal scores read of the principal axes of a leaf's QEF (see principalAxes in
// quadtree/qef.hpp): its middle and smallest principal values and the direction of the smallest.
// All zero for a leaf with boundary samples, which no score reads.
struct LeafAxes
{
    double middleValue = 0.0;
    double leastValue = 0.0;
    Vector3 leastDirection{};
};

// What polygon generation keeps of one leaf of the simplified quadtree.
struct LeafLayers
{
    int meshVertexBase = -1; // mesh index of layer 0, -1 when the leaf adds no vertex
    SmallList<LayerHeight, 1> layersByHeight; // every layer once, by ascending vertex height
    LeafAxes axes;
};

// The working data of polygon generation: the layers of every leaf at the grid points of its
// border and what each leaf adds to the mesh. Written by the leaf walks, read by the triangle
// walk, freed with the generator.
struct LeafMeshData
{
    std::int32_t gridSize = 0;
    std::vector<CornerLayers> cornerLayers; // gridSize^2, point (x, y) at x * gridSize + y
    // Per level and parallel to its stored cells: the index of the cell in `leaves`, -1 for a
    // cell that is not a leaf (or not reached).
    std::vector<std::vector<std::int32_t>> leafIndex;
    // The same for the padding leaves that are not stored. Those that add no vertex (one layer on
    // the ground, as padding cells are unless the ground lies far above the lowest point) are
    // all alike and share one entry per level; any other has its own, by (level, x, y).
    std::vector<std::int32_t> groundPaddingLeaf; // per level, -1 until one is reached
    std::map<std::tuple<int, int, int>, std::int32_t> paddingLeafIndex;
    std::vector<LeafLayers> leaves; // in the order the walk reaches them
};
