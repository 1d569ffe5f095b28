#pragma once

#include "cloud/grid_region.hpp"

#include <cstdint>

// How a scene is cut into tiles. Every index counts from the grid origin (originX, originY) in the
// steps of gridLength: grid point i stands at originX + i gridLength, global cell i spans grid
// points i to i + 1. Blocks are squares of 2^maxLevel cells starting at multiples of that size;
// tile (tx, ty) holds the tileBlocks x tileBlocks blocks from (tx tileBlocks, ty tileBlocks).
//
// A tile's input holds the points of its core blocks, of the ring of blocks around them and of one
// cell beyond the ring (the margin): the samples at a block's grid points and edges read the cells
// on both sides, so every cell of the core and ring is then built as in a run over the whole
// scene, and so is every face around the core's border.
struct TileLayout
{
    double originX = 0.0;
    double originY = 0.0;
    double gridLength = 1.0;
    int maxLevel = 5;
    std::int64_t tileBlocks = 4;
};

// Cells along a block's side: 2^maxLevel.
constexpr std::int64_t blockCells(const TileLayout& layout)
{
    return std::int64_t{1} << layout.maxLevel;
}

// Blocks along a tile's side for a wish of `blocks` (a tile size over the block size): the largest
// 2^m - 4 not above it (4, 12, 28, 60, ...), whose grid fills a quadtree of depth m + MaxLevel
// almost whole; below 4 the wish rounded, at least 1.
std::int64_t tileBlocksFor(double blocks);

// Cells along a tile core's side.
constexpr std::int64_t tileCells(const TileLayout& layout)
{
    return blockCells(layout) * layout.tileBlocks;
}

// Cells a tile's input reaches beyond its core on every side: the ring block and the margin cell.
constexpr std::int64_t reachCells(const TileLayout& layout)
{
    return blockCells(layout) + 1;
}

// a / b rounded down, for b > 0.
constexpr std::int64_t floorDivide(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The global cell of a coordinate along one axis: floor((v - origin) / gridLength), as the
// binning of a grid of that origin computes it.
std::int64_t globalCell(double v, double origin, double gridLength);

// A tile by its position in the tile lattice.
struct TileKey
{
    std::int64_t x = 0;
    std::int64_t y = 0;
};

constexpr bool operator==(const TileKey& a, const TileKey& b)
{
    return a.x == b.x && a.y == b.y;
}

// The grid points whose faces the tile owns: its core's lower-left corner up to, not including,
// the next core's.
GridRegion ownedRegion(const TileLayout& layout, const TileKey& tile);

// The first and last-plus-one tile index along one axis whose input holds global cell `cell`.
void tilesHoldingCell(const TileLayout& layout, std::int64_t cell, std::int64_t& first,
                      std::int64_t& last);

// Whether the tile's core holds global cell (cx, cy).
bool coreHolds(const TileLayout& layout, const TileKey& tile, std::int64_t cx, std::int64_t cy);
