#pragma once

#include "cloud/grid_index.hpp"
#include "polygons/corner_layers.hpp"
#include "quadtree/small_list.hpp"

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

// A leaf without boundary samples whose smallest principal value (see principalAxes in
// quadtree/qef.hpp) is strictly below this is a crease leaf: it adds to the diagonal scores.
inline constexpr double kCreaseValue = 0.01;

// What polygon generation keeps of one leaf of the simplified quadtree.
struct LeafLayers
{
    SmallList<LayerHeight, 1> layersByHeight; // every layer once, by ascending vertex height
    int meshVertexBase = -1; // mesh index of layer 0, -1 when the leaf adds no vertex
    // What the diagonal scores read of a crease leaf: the direction of its smallest principal
    // value, in the single precision of the decomposition that gives it, and its middle principal
    // value. creaseValue is -1 for a leaf that is no crease leaf.
    float creaseDirection[3] = {0.0f, 0.0f, 0.0f};
    double creaseValue = -1.0;
};

// The working data of polygon generation: what each leaf adds to the mesh (the layers at its
// border grid points the triangle walk reads from the leaf's cell). Written by the leaf walks,
// read by the triangle walk, freed with the generator.
struct LeafMeshData
{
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
