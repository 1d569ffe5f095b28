#include "tiles/tile_layout.hpp"

#include <gtest/gtest.h>

// The tiles whose inputs hold a cell, against the definition counted out tile by tile (core,
// ring block and margin cell on each side), also below the origin where the divisions must round
// down, and for tiles of one block and blocks of one cell.
TEST(TileLayoutTest, TilesHoldingACellMatchTheirReach)
{
    for (const int maxLevel : {0, 1, 3})
        for (const std::int64_t tileBlocks : {1, 2, 5})
        {
            TileLayout layout;
            layout.maxLevel = maxLevel;
            layout.tileBlocks = tileBlocks;
            const std::int64_t side = tileCells(layout);
            const std::int64_t reach = reachCells(layout);
            for (std::int64_t cell = -40; cell <= 40; ++cell)
            {
                SCOPED_TRACE(testing::Message()
                             << "k " << maxLevel << " blocks " << tileBlocks << " cell " << cell);
                std::int64_t first = 0;
                std::int64_t last = 0;
                tilesHoldingCell(layout, cell, first, last);
                for (std::int64_t t = -30; t <= 30; ++t)
                {
                    const bool holds = cell >= t * side - reach && cell < (t + 1) * side + reach;
                    EXPECT_EQ(holds, t >= first && t < last) << "tile " << t;
                }
            }
        }
}

// Every grid point has exactly one owner: the owned regions of the tiles partition the plane.
TEST(TileLayoutTest, OwnedRegionsPartitionTheGridPoints)
{
    TileLayout layout;
    layout.maxLevel = 1;
    layout.tileBlocks = 3;
    for (std::int64_t x = -13; x <= 13; ++x)
        for (std::int64_t y = -13; y <= 13; ++y)
        {
            int owners = 0;
            for (std::int64_t tx = -4; tx <= 4; ++tx)
                for (std::int64_t ty = -4; ty <= 4; ++ty)
                    owners += regionHolds(ownedRegion(layout, {tx, ty}), x, y) ? 1 : 0;
            EXPECT_EQ(owners, 1) << x << ", " << y;
        }
}

// Tile sizes round down to the core sides whose grid fills a quadtree: 2^m - 4 blocks.
TEST(TileLayoutTest, TileSizesRoundToTightQuadtrees)
{
    struct Case
    {
        double blocks;
        std::int64_t tileBlocks;
    };
    for (const Case c : {Case{0.2, 1}, Case{2.6, 3}, Case{4.0, 4}, Case{11.9, 4}, Case{31.25, 28},
                         Case{60.0, 60}, Case{1000.0, 508}})
    {
        SCOPED_TRACE(c.blocks);
        EXPECT_EQ(tileBlocksFor(c.blocks), c.tileBlocks);
    }
}
