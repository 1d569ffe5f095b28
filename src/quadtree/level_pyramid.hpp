#pragma once

#include "cloud/grid_index.hpp"
#include "quadtree/quadtree_cell.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// What every padding cell of one level holds: the cells that cover only level-0 cells with four
// ground corners and no points (see storedColumns). They differ only in where they stand, so one
// cell stands for all of them, and the x (y) of their mass points and vertices, which depend on
// their column (row) alone, are kept per column (row).
struct PaddingLevel
{
    QuadtreeCell cell;           // gridLayers left empty: every grid layer of a padding cell is 0
    std::vector<double> massX;   // per column of the level: massPoint[0].x, local frame
    std::vector<double> massY;   // per row: massPoint[0].y
    std::vector<double> vertexX; // per column: vertices[0].x, world
    std::vector<double> vertexY; // per row: vertices[0].y
};

// The place of a cell of the stored rectangle that its level does not store.
inline constexpr std::uint32_t kNotStored = 0xffffffffu;

// Cells along each side of a block of places: 2^kPlaceBlockBits.
inline constexpr int kPlaceBlockBits = 6;
inline constexpr std::size_t kPlaceBlockCells = std::size_t{1} << (2 * kPlaceBlockBits);

// The places of one level, by blocks of 64 x 64 cells of its rectangle: block (x >> 6, y >> 6)
// holds cell (x, y). Only a block with a stored cell has places, so empty land costs 4 bytes a
// block, not a cell.
struct LevelPlaces
{
    std::int32_t blockRows = 0; // blocks along y
    // Per block, at bx * blockRows + by: its number among the blocks with places, kNotStored for
    // a block without a stored cell.
    std::vector<std::uint32_t> blocks;
    // kPlaceBlockCells per numbered block, cell (x, y) at (x & 63) * 64 + (y & 63) of its block:
    // the index of the cell in its level, kNotStored for a cell not stored.
    std::vector<std::uint32_t> places;
};

// The quadtree of one file: levels 0 (the finest, one cell per square of four neighbouring grid
// points) to depth (the single top cell). Level k covers 2^(depth-k) x 2^(depth-k) cells; the
// first columns[k] x rows[k] of them form its rectangle, and the cells outside it are padding
// cells, which `padding` stands for. A level whose places are empty stores every cell of its
// rectangle, cell (x, y) at x * rows[k] + y. Otherwise places[k] says where levels[k] holds
// cell (x, y), kNotStored for a cell that, like a padding cell, covers only
// level-0 cells with four ground corners where the grid puts them and no point or wall: the
// level's padding cell with the mass point and vertex of its column and row stands for it, so
// empty land costs four bytes a cell. Written by the quadtree stage, read by polygon generation.
struct LevelPyramid
{
    std::int32_t depth = 0;
    std::vector<std::int32_t> columns;             // per level
    std::vector<std::int32_t> rows;                // per level
    std::vector<std::vector<QuadtreeCell>> levels; // depth + 1 levels
    std::vector<LevelPlaces> places;               // per level, or empty: see above
    std::vector<PaddingLevel> padding;             // per level; empty when nothing is padding
};

// The place in its level of the cell at `address` of the level's rectangle, the level's size
// when the level leaves it to the padding cell.
inline std::size_t placeInLevel(const LevelPyramid& pyramid, const CellAddress& address)
{
    const auto level = static_cast<std::size_t>(address.level);
    if (level >= pyramid.places.size() || pyramid.places[level].blocks.empty())
        return gridPointIndex(address.x, address.y, pyramid.rows[level]);
    const LevelPlaces& places = pyramid.places[level];
    const std::uint32_t block = places.blocks[gridPointIndex(
        address.x >> kPlaceBlockBits, address.y >> kPlaceBlockBits, places.blockRows)];
    if (block == kNotStored)
        return pyramid.levels[level].size();
    const std::size_t inBlock =
        gridPointIndex(address.x & ((1 << kPlaceBlockBits) - 1),
                       address.y & ((1 << kPlaceBlockBits) - 1), 1 << kPlaceBlockBits);
    const std::uint32_t place = places.places[block * kPlaceBlockCells + inBlock];
    return place != kNotStored ? place : pyramid.levels[level].size();
}

// Whether the cell at `address` is stored in its level.
inline bool isStored(const LevelPyramid& pyramid, const CellAddress& address)
{
    const auto level = static_cast<std::size_t>(address.level);
    return address.x < pyramid.columns.at(level) && address.y < pyramid.rows.at(level) &&
           placeInLevel(pyramid, address) < pyramid.levels.at(level).size();
}

// The index of the stored cell `address` in its level; an address that is not stored ends the
// process.
inline std::size_t storedCellIndex(const LevelPyramid& pyramid, const CellAddress& address)
{
    const auto level = static_cast<std::size_t>(address.level);
    if (address.x >= pyramid.columns.at(level) || address.y >= pyramid.rows.at(level))
        return pyramid.levels.at(level).size();
    return placeInLevel(pyramid, address);
}

// The stored cell named by `address`; an address out of range ends the process.
inline QuadtreeCell& cellAt(LevelPyramid& pyramid, const CellAddress& address)
{
    return pyramid.levels.at(static_cast<std::size_t>(address.level))
        .at(storedCellIndex(pyramid, address));
}

inline const QuadtreeCell& cellAt(const LevelPyramid& pyramid, const CellAddress& address)
{
    return pyramid.levels.at(static_cast<std::size_t>(address.level))
        .at(storedCellIndex(pyramid, address));
}

// The number of cells `level` stores: its rectangle's, or those with a place. Counted on the
// threads: a wide level has tens of millions of places.
std::size_t storedCellCount(const LevelPyramid& pyramid, int level);

// Whether the cell at `address`, stored or padding, is collapsible.
inline bool isCollapsible(const LevelPyramid& pyramid, const CellAddress& address)
{
    const auto level = static_cast<std::size_t>(address.level);
    const std::vector<QuadtreeCell>& cells = pyramid.levels.at(level);
    const std::size_t index = storedCellIndex(pyramid, address);
    return index < cells.size() ? cells[index].collapsible
                                : pyramid.padding.at(level).cell.collapsible;
}

// Fills `cell` with the padding cell at `address`: the level's padding cell with the mass point
// and vertex of its column and row and its 4 2^level border grid layers, all 0.
void paddingCellAt(const LevelPyramid& pyramid, const CellAddress& address, QuadtreeCell& cell);

// The cell at `address`, stored or padding: a reference to the stored cell, or to `standIn`
// filled by paddingCellAt.
const QuadtreeCell& cellOrPadding(const LevelPyramid& pyramid, const CellAddress& address,
                                  QuadtreeCell& standIn);

// cellOrPadding for readers of a leaf that leave its grid layers alone (the polygon walk): a
// padding stand-in gets none, which spares filling (2^level + 1)^2 zeros for every padding leaf
// of a wide, empty grid.
const QuadtreeCell& leafOrPadding(const LevelPyramid& pyramid, const CellAddress& address,
                                  QuadtreeCell& standIn);
