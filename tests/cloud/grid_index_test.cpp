#include "cloud/grid_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

constexpr std::uint64_t kTwoTo(int n)
{
    return std::uint64_t{1} << n;
}

} // namespace

// On deep grids the flat indices pass 2^31 and 2^32; every formula must stay exact up to the
// deepest supported grid. Expected values are written out in powers of two.
TEST(GridIndexTest, IndicesOfDeepGridsAreExact)
{
    constexpr int kTop = 1 << kMaxDepth; // grid points per side minus one at the deepest grid
    constexpr int kGridSize = kTop + 1;
    struct Case
    {
        const char* what;
        std::size_t index;
        std::uint64_t expected;
    };
    for (const Case& c : {
             // Depth 15, where 32-bit slots first overflowed: the last slot is 2 * 32769^2 - 1.
             Case{"last boundary slot, depth 15", boundarySlot(32768, 32768, 1, 32769),
                  2 * 32769ull * 32769ull - 1},
             Case{"last grid point, depth 16", gridPointIndex(65536, 65536, 65537),
                  65537ull * 65537ull - 1},
             Case{"last grid point, deepest grid", gridPointIndex(kTop, kTop, kGridSize),
                  kTwoTo(60) + kTwoTo(31)},
             Case{"last boundary slot, deepest grid", boundarySlot(kTop, kTop, 1, kGridSize),
                  kTwoTo(61) + kTwoTo(32) + 1},
             Case{"last level-0 cell, deepest grid",
                  quadtreeCellIndex(kTop - 1, kTop - 1, kMaxDepth, 0), kTwoTo(60) - 1},
             Case{"border grid points of the top cell, deepest grid", cellGridPointCount(kTop),
                  kTwoTo(32)},
             Case{"last corner of the top cell", cellGridPointIndex(kTop, kTop, kTop),
                  kTwoTo(31) + 1},
             Case{"last side point of the top cell", cellGridPointIndex(kTop - 1, kTop, kTop),
                  kTwoTo(32) - 1},
             Case{"middle of the far side of a level-16 cell",
                  cellGridPointIndex(32768, 65536, 65536), 2 * 65537ull + 2 * 32767ull + 1},
         })
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(static_cast<std::uint64_t>(c.index), c.expected);
    }
    EXPECT_EQ(levelSide(kMaxDepth, 0), kTop);
}

// The grid layers of a cell list its border grid points: the first row, the last row, then the
// two sides between them row by row; every border point once, none left over.
TEST(GridIndexTest, CellGridPointsAreNumberedRowByRow)
{
    for (const int side : {1, 2, 4})
    {
        SCOPED_TRACE(side);
        std::size_t next = 0;
        for (const int r : {0, side})
            for (int c = 0; c <= side; ++c)
                EXPECT_EQ(cellGridPointIndex(r, c, side), next++);
        for (int r = 1; r < side; ++r)
            for (const int c : {0, side})
                EXPECT_EQ(cellGridPointIndex(r, c, side), next++);
        EXPECT_EQ(cellGridPointCount(side), next);
    }
}
