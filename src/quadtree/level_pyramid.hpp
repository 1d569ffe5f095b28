#pragma once

#include "cloud/grid_index.hpp"
#include "quadtree/quadtree_cell.hpp"

#include <cstdint>
#include <vector>

// The quadtree of one file: levels 0 (the finest, one cell per square of four neighbouring grid
// points) to depth (the single top cell). Level k holds 2^(depth-k) x 2^(depth-k) cells, cell
// (x, y) at quadtreeCellIndex(x, y, depth, k). Written by the quadtree stage, read by polygon
// generation.
struct LevelPyramid
{
    std::int32_t depth = 0;
    std::vector<std::vector<QuadtreeCell>> levels; // depth + 1 levels
};

// The cell named by `address`; an address out of range ends the process.
inline QuadtreeCell& cellAt(LevelPyramid& pyramid, const CellAddress& address)
{
    return pyramid.levels.at(static_cast<std::size_t>(
        address.level))[quadtreeCellIndex(address.x, address.y, pyramid.depth, address.level)];
}

inline const QuadtreeCell& cellAt(const LevelPyramid& pyramid, const CellAddress& address)
{
    return pyramid.levels.at(static_cast<std::size_t>(
        address.level))[quadtreeCellIndex(address.x, address.y, pyramid.depth, address.level)];
}
