#pragma once

#include <array>
#include <cstddef>

// Flat indices of the two-dimensional grids; x is always the outer index. Coordinates are ints
// and every flat index is computed in std::size_t, so an index may exceed 2^32 (a grid of depth
// 30 has about 2^60 grid points).

// The deepest quadtree the grid code supports: gridSize = 2^depth + 1 and every grid point
// coordinate must fit an int. setUpGrid refuses a grid that needs more levels.
inline constexpr int kMaxDepth = 30;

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

// Grid points on the border of a quadtree cell `side` (at least 1) grid steps wide: 4 side, the
// length of its gridLayers. Only the border is kept: the seams of a merge, the topology test and
// the polygon walk read a cell's layers on its border alone, so a coarse cell of a wide grid
// holds 4 side entries, not (side + 1)^2.
constexpr std::size_t cellGridPointCount(int side)
{
    return 4 * static_cast<std::size_t>(side);
}

// Grid point (r, c) of the border of a quadtree cell `side` grid steps wide, counted from its
// lower corner (r, c = 0 .. side, r or c at 0 or side): the index into the cell's gridLayers. The
// row r = 0 comes first (c ascending), then the row r = side, then the points between them on
// the sides c = 0 and c = side, r ascending and c = 0 first. At side 1 that is r * 2 + c.
constexpr std::size_t cellGridPointIndex(int r, int c, int side)
{
    const auto n = static_cast<std::size_t>(side);
    if (r == 0)
        return static_cast<std::size_t>(c);
    if (r == side)
        return n + 1 + static_cast<std::size_t>(c);
    return 2 * (n + 1) + 2 * (static_cast<std::size_t>(r) - 1) + (c == side ? 1 : 0);
}

// The child order of quadtree cells and the corner order of level-0 cells: dx outer, dy inner.
struct ChildOffset
{
    int dx;
    int dy;
};
inline constexpr std::array<ChildOffset, 4> kChildOrder{{{0, 0}, {0, 1}, {1, 0}, {1, 1}}};

// Names a quadtree cell: cell (x, y) of level `level` (0 the finest). Cells refer to each other
// only through addresses.
struct CellAddress
{
    int level = 0;
    int x = 0;
    int y = 0;
};

// The child of `parent` (level 1 or above) at `offset`: it covers the quarter of the parent's
// square at (dx, dy).
constexpr CellAddress childAddress(const CellAddress& parent, const ChildOffset& offset)
{
    return {parent.level - 1, 2 * parent.x + offset.dx, 2 * parent.y + offset.dy};
}
