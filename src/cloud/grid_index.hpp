#pragma once

#include <array>
#include <cstddef>

// Flat indices of the two-dimensional grids; x is always the outer index.

// Grid cell (cx, cy) of the point bins.
constexpr std::size_t cellIndex(int cx, int cy, int cellCountY)
{
    return static_cast<std::size_t>(cx) * static_cast<std::size_t>(cellCountY) +
           static_cast<std::size_t>(cy);
}

// Grid point (x, y) of the sample grid, also the index into cornerLayers.
constexpr std::size_t gridPointIndex(int x, int y, int gridSize)
{
    return static_cast<std::size_t>(x) * static_cast<std::size_t>(gridSize) +
           static_cast<std::size_t>(y);
}

// Slot of the edge from grid point (x, y) in direction d: 0 towards (x, y + 1), 1 towards (x + 1,
// y).
constexpr std::size_t boundarySlot(int x, int y, int direction, int gridSize)
{
    return 2 * gridPointIndex(x, y, gridSize) + static_cast<std::size_t>(direction);
}

// Cells along one side of quadtree level `level`.
constexpr int levelSide(int depth, int level)
{
    return 1 << (depth - level);
}

// Cell (x, y) of quadtree level `level`.
constexpr std::size_t quadtreeCellIndex(int x, int y, int depth, int level)
{
    return static_cast<std::size_t>(x) * static_cast<std::size_t>(levelSide(depth, level)) +
           static_cast<std::size_t>(y);
}

// The child order of quadtree cells and the corner order of level-0 cells: dx outer, dy inner.
struct ChildOffset
{
    int dx;
    int dy;
};
inline constexpr std::array<ChildOffset, 4> kChildOrder{{{0, 0}, {0, 1}, {1, 0}, {1, 1}}};
