#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Cells of one block of the bins' offsets, and a block that holds no point.
inline constexpr std::size_t kCellBlock = 256;
inline constexpr std::int32_t kEmptyCellBlock = -1;

// The point indices of every grid cell, stored as one array: the points of cell (cx, cy) at
// cellIndex(cx, cy, cellCountY) are indices[cellOffset(i) .. cellOffset(i + 1)), ascending.
struct GridBins
{
    std::int32_t cellCountX = 0;
    std::int32_t cellCountY = 0;
    // Without cellBlocks: cell count + 1 entries. With them: kCellBlock + 1 entries for each block
    // of kCellBlock cells that holds a point, block b at cellBlocks[b] * (kCellBlock + 1), and
    // blockFirst[b] the offset of block b's first cell (blockFirst has one entry more).
    std::vector<std::int32_t> offsets;
    std::vector<std::int32_t> cellBlocks;
    std::vector<std::int32_t> blockFirst;
    std::vector<std::int32_t> indices; // one entry per point
};

// The index into bins.indices of the first point of cell `cell` (a cellIndex, up to the cell
// count: the point count).
inline std::int32_t cellOffset(const GridBins& bins, std::size_t cell)
{
    if (bins.cellBlocks.empty())
        return bins.offsets[cell];
    const std::size_t block = cell / kCellBlock;
    if (block >= bins.cellBlocks.size())
        return bins.blockFirst.back();
    const std::int32_t slot = bins.cellBlocks[block];
    if (slot == kEmptyCellBlock)
        return bins.blockFirst[block];
    return bins.offsets[static_cast<std::size_t>(slot) * (kCellBlock + 1) + cell % kCellBlock];
}

// The points of grid cell (cx, cy); empty when the cell lies outside the grid.
std::span<const std::int32_t> pointsInCell(const GridBins& bins, int cx, int cy);
