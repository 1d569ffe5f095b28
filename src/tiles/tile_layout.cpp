#include "tiles/tile_layout.hpp"

#include <algorithm>
#include <cmath>

std::int64_t tileBlocksFor(double blocks)
{
    // A tile's grid spans its core, the two ring blocks, the block below holding the lower
    // margin cell and a few cells more: with 2^m - 4 core blocks that is just under 2^m blocks,
    // a quadtree of depth m + MaxLevel with little to spare.
    std::int64_t best = std::max<std::int64_t>(1, std::llround(blocks));
    for (std::int64_t tight = 4; static_cast<double>(tight) <= blocks; tight = 2 * tight + 4)
        best = tight;
    return best;
}

std::int64_t globalCell(double v, double origin, double gridLength)
{
    // A plain cast would round -0.5 to cell 0 instead of -1.
    return static_cast<std::int64_t>(std::floor((v - origin) / gridLength));
}

GridRegion ownedRegion(const TileLayout& layout, const TileKey& tile)
{
    const std::int64_t side = tileCells(layout);
    return {tile.x * side, tile.y * side, (tile.x + 1) * side, (tile.y + 1) * side};
}

void tilesHoldingCell(const TileLayout& layout, std::int64_t cell, std::int64_t& first,
                      std::int64_t& last)
{
    // Tile t holds cells t side - reach .. (t + 1) side + reach - 1.
    const std::int64_t side = tileCells(layout);
    const std::int64_t reach = reachCells(layout);
    // With side 128 and reach 33, cell 100 gives 0 and 2, so tiles 0 and 1 hold it; cell 10 gives
    // -1 and 1.
    first = floorDivide(cell - reach, side);
    last = floorDivide(cell + reach, side) + 1;
}

bool coreHolds(const TileLayout& layout, const TileKey& tile, std::int64_t cx, std::int64_t cy)
{
    const std::int64_t side = tileCells(layout);
    return cx >= tile.x * side && cx < (tile.x + 1) * side && cy >= tile.y * side &&
           cy < (tile.y + 1) * side;
}
