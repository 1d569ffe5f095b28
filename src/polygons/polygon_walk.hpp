#pragma once

#include "cloud/grid_frame.hpp"
#include "cloud/grid_index.hpp"
#include "cloud/grid_region.hpp"
#include "mesh/mesh.hpp"
#include "polygons/leaf_mesh_data.hpp"
#include "quadtree/level_pyramid.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

// A mesh vertex whose z differs from the ground height by strictly less than this lies on the
// ground: a one-layer leaf there adds no vertex, and no surface triangle may use it.
inline constexpr double kGroundTolerance = 1e-5;

// The working record of polygon generation for one file: what it reads (the frame, for its
// groundHeight, and the finished pyramid) and what it writes (its leaf data and the mesh).
struct PolygonGenerator
{
    const GridFrame* frame = nullptr;      // not owned
    const LevelPyramid* pyramid = nullptr; // not owned
    LeafMeshData leaves;
    Mesh mesh;
    // Mend the defects the walk would make: split surface quads along the diagonal that keeps
    // both triangles facing up, leave out triangles with two coincident corners.
    bool repair = false;
    // Working cells standing for padding leaves, which the pyramid does not store; a walk step
    // uses up to four at once.
    std::array<QuadtreeCell, 4> standIns;
    // The faces made at a grid point (surface) or along a cell side (walls) whose lower-left grid
    // point, in global indices (local plus the frame's grid offsets), lies outside are left out:
    // the share of one tile of a scene.
    GridRegion owned;
};

// The entry of the cell at `address` in the leaf index: the index of its leaf data, -1 for a cell
// that is no leaf.
inline std::int32_t leafSlot(const PolygonGenerator& generator, const CellAddress& address)
{
    const LeafMeshData& leaves = generator.leaves;
    const std::vector<std::int32_t>& index =
        leaves.leafIndex.at(static_cast<std::size_t>(address.level));
    const std::size_t stored = storedCellIndex(*generator.pyramid, address);
    if (stored < index.size())
        return index[stored];
    const auto found = leaves.paddingLeafIndex.find({address.level, address.x, address.y});
    if (found != leaves.paddingLeafIndex.end())
        return found->second;
    return isCollapsible(*generator.pyramid, address)
               ? leaves.groundPaddingLeaf.at(static_cast<std::size_t>(address.level))
               : -1;
}

// The layer of the leaf at `address` at grid point (gx, gy) of its border: from the stored
// cell's grid layers, 0 for a padding leaf (every grid layer of a padding cell is 0).
inline int leafLayerAt(const PolygonGenerator& generator, const CellAddress& address, int gx,
                       int gy)
{
    const LevelPyramid& pyramid = *generator.pyramid;
    const std::vector<QuadtreeCell>& cells =
        pyramid.levels.at(static_cast<std::size_t>(address.level));
    const std::size_t stored = storedCellIndex(pyramid, address);
    if (stored >= cells.size())
        return 0;
    const int s = 1 << address.level;
    return cells[stored].gridLayers[cellGridPointIndex(gx - address.x * s, gy - address.y * s, s)];
}

// The leaf data of the leaf at `address`, which the first leaf walk has reached.
inline const LeafLayers& leafAt(const PolygonGenerator& generator, const CellAddress& address)
{
    return generator.leaves.leaves.at(static_cast<std::size_t>(leafSlot(generator, address)));
}
