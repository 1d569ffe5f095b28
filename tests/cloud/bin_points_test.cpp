#include "support/stage_records.hpp"

#include "cloud/grid_index.hpp"
#include "parallel/thread_limit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace
{

struct BinnedGrid
{
    PointCloud cloud;
    StageRecords records;
};

// Bins `points` with the grid sized from their bounds.
void bin(BinnedGrid& grid, const std::vector<Vector3>& points, double gridLength, Vector3 boundsMin,
         Vector3 boundsMax)
{
    grid.cloud.points = points;
    grid.cloud.normals.assign(points.size(), Vector3{0, 0, 1});
    grid.cloud.boundsMin = boundsMin;
    grid.cloud.boundsMax = boundsMax;
    layOutGrid(grid.records, grid.cloud, gridLength,
               static_cast<int>(cellCountFor(boundsMax.x - boundsMin.x, gridLength)),
               static_cast<int>(cellCountFor(boundsMax.y - boundsMin.y, gridLength)));
}

std::vector<int> cellOf(const StageRecords& records, int cx, int cy)
{
    auto span = pointsInCell(records.bins, cx, cy);
    return std::vector<int>(span.begin(), span.end());
}

} // namespace

TEST(BinPointsTest, CellCountsTruncateAndAddThree)
{
    EXPECT_EQ(cellCountFor(10.0, 1.0), 13);
    EXPECT_EQ(cellCountFor(9.99, 1.0), 12);
    EXPECT_EQ(cellCountFor(0.0, 1.0), 3);
    EXPECT_EQ(cellCountFor(4.5, 1.5), 6);
    EXPECT_EQ(cellCountFor(1e12, 1.0), -1); // beyond a 32-bit count
    EXPECT_EQ(cellCountFor(-2e10, 1.0), -1);
}

TEST(BinPointsTest, PointsOnBordersGoToTheHigherCell)
{
    BinnedGrid grid;
    bin(grid, {{10, 4, 0}, {0, 0, 0}, {2, 0.5, 0}, {2, 0.5, 1}}, 1.0, {0, 0, 0}, {10, 4, 1});
    const StageRecords& c = grid.records;
    EXPECT_EQ(c.frame.cellCountX, 13);
    EXPECT_EQ(c.frame.cellCountY, 7);
    EXPECT_EQ(c.bins.offsets.size(), 92u);
    EXPECT_EQ(cellOf(c, 11, 5), std::vector<int>{0}); // index 82: the upper bound
    EXPECT_EQ(cellIndex(11, 5, 7), 82u);
    EXPECT_EQ(cellOf(c, 1, 1), std::vector<int>{1});
    EXPECT_EQ(cellOf(c, 3, 1), (std::vector<int>{2, 3})); // identical x, y in index order
    for (int cx = 0; cx < 13; ++cx)
        for (int cy = 0; cy < 7; ++cy)
        {
            if (cx == 0 || cx == 12 || cy == 0 || cy == 6)
            {
                EXPECT_TRUE(cellOf(c, cx, cy).empty()) << cx << "," << cy;
            }
        }
    EXPECT_TRUE(pointsInCell(c.bins, -1, 0).empty());
    EXPECT_TRUE(pointsInCell(c.bins, 13, 0).empty());
}

TEST(BinPointsTest, UpperBoundIsClampedIntoTheLastInnerCell)
{
    BinnedGrid grid;
    bin(grid, {{0, 0, 0}, {4.5, 0, 0}}, 1.5, {0, 0, 0}, {4.5, 0, 0});
    EXPECT_EQ(grid.records.frame.cellCountX, 6);
    EXPECT_EQ(cellOf(grid.records, 4, 1), std::vector<int>{1});
}

TEST(BinPointsTest, SinglePointMakesTheSmallestGrid)
{
    BinnedGrid grid;
    bin(grid, {{5, 5, 5}}, 1.0, {5, 5, 5}, {5, 5, 5});
    EXPECT_EQ(grid.records.frame.cellCountX, 3);
    EXPECT_EQ(grid.records.frame.cellCountY, 3);
    EXPECT_EQ(cellOf(grid.records, 1, 1), std::vector<int>{0});
    EXPECT_EQ(cellIndex(1, 1, 3), 4u);
}

// On the threads the points reach their cells in any order; every cell must still list them
// ascending, exactly as the single-threaded sort does. Clustered points (many per cell, from
// all over the index range) make a lost or unsorted entry likely to show.
TEST(BinPointsTest, ThreadsGiveTheBinsOfOneThread)
{
    PointCloud cloud;
    std::uint32_t state = 12345;
    auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < 200000; ++i)
    {
        // Half the points in a few crowded cells, the rest spread over the grid.
        const bool crowded = i % 2 == 0;
        const double x = crowded ? 3.5 + (next() % 3) : (next() % 40000) / 100.0;
        const double y = crowded ? 7.5 : (next() % 30000) / 100.0;
        cloud.points.push_back({x, y, 1.0});
    }
    cloud.boundsMin = {0, 0, 0};
    cloud.boundsMax = {400, 300, 1};
    GridFrame frame;
    frame.origin = cloud.boundsMin;
    frame.gridLength = 1.0;
    frame.cellCountX = static_cast<int>(cellCountFor(400, 1.0));
    frame.cellCountY = static_cast<int>(cellCountFor(300, 1.0));
    sizeSampleGrid(frame);

    setThreadLimit(1);
    GridBins expected;
    binPoints(cloud, frame, expected);
    for (const int threads : {2, 7, 16})
    {
        setThreadLimit(threads);
        GridBins bins;
        binPoints(cloud, frame, bins);
        EXPECT_EQ(bins.offsets, expected.offsets) << threads << " threads";
        EXPECT_EQ(bins.indices, expected.indices) << threads << " threads";
    }
    setThreadLimit(0);
}

// A fixed origin puts the first grid point at or below the lower bounds, on a whole block when
// the level is bounded (also below the origin, where the division must round down), and binning
// then counts from that grid point.
TEST(BinPointsTest, FixedOriginPlacesTheGridOnWholeSteps)
{
    struct Case
    {
        double minX, maxX, originX, g;
        int maxLevel;
        int offsetX;
        std::int64_t countX;
    };
    for (const Case c : {Case{10.5, 20.0, 0.0, 1.0, -1, 10, 13},
                         Case{10.5, 20.0, 0.0, 1.0, 2, 8, 15}, Case{-3.5, 2.0, 0.0, 1.0, 2, -4, 9},
                         Case{-4.0, 2.0, 0.0, 1.0, 2, -4, 9}, Case{0.0, 4.5, 1.0, 1.5, 0, -1, 6}})
    {
        SCOPED_TRACE(c.minX);
        PointCloud cloud;
        for (const double x : {c.minX, c.maxX})
        {
            cloud.points.push_back({x, 0.0, 1.0});
            cloud.normals.push_back({0.0, 0.0, 1.0});
            extendBounds(cloud, cloud.points.back());
        }
        GridFrame frame;
        const GridCounts counts = placeGrid(cloud, c.g, {true, c.originX, 0.0, c.maxLevel}, frame);
        EXPECT_EQ(frame.gridOffsetX, c.offsetX);
        EXPECT_EQ(counts.x, c.countX);
        frame.cellCountX = static_cast<std::int32_t>(counts.x);
        frame.cellCountY = static_cast<std::int32_t>(counts.y);
        GridBins bins;
        binPoints(cloud, frame, bins);
        // Each point lies in the cell whose lower grid point is at or below it.
        for (std::size_t i = 0; i < 2; ++i)
        {
            const double x = cloud.points[i].x;
            const int cx = static_cast<int>(std::floor((x - c.originX) / c.g)) - c.offsetX + 1;
            EXPECT_LE(gridPointX(frame, cx - 1), x);
            EXPECT_GT(gridPointX(frame, cx), x);
            EXPECT_EQ(pointsInCell(bins, cx, 1).size(), c.minX == c.maxX ? 2u : 1u);
        }
    }
}

// A wide grid with a few points keeps offsets for the blocks of cells that hold them only, and
// lists every cell's points as the flat offsets would: ascending, none lost, none in an empty
// cell, also where two points stand in cells on either side of a block's border.
TEST(BinPointsTest, AWideGridOfFewPointsStoresTheBlocksAtThePoints)
{
    struct Case
    {
        const char* what;
        std::vector<Vector3> points;
    };
    const Case cases[] = {
        {"one point in a corner", {{0.5, 0.5, 1}}},
        // Cells (101, 56) and (101, 57) of a column of 3003 cells: flat indices 303359 and
        // 303360, the last of one block of 256 and the first of the next.
        {"points on either side of a block's border",
         {{100.5, 55.5, 1}, {100.5, 56.5, 2}, {100.5, 55.7, 3}}},
        {"a crowded cell and far points",
         {{2500.5, 1000.5, 1}, {10.5, 2999.5, 0}, {2500.6, 1000.6, 2}, {3999.5, 20.5, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BinnedGrid grid;
        bin(grid, c.points, 1.0, {0, 0, 0}, {4000, 3000, 3});
        const GridBins& bins = grid.records.bins;
        const std::size_t cells =
            static_cast<std::size_t>(bins.cellCountX) * static_cast<std::size_t>(bins.cellCountY);
        ASSERT_FALSE(bins.cellBlocks.empty());
        EXPECT_LT(bins.offsets.size(), cells / 1000);
        EXPECT_EQ(cellOffset(bins, cells), static_cast<std::int32_t>(c.points.size()));
        std::map<std::size_t, std::vector<int>> expected;
        for (std::size_t i = 0; i < c.points.size(); ++i)
        {
            const int cx = static_cast<int>(std::floor(c.points[i].x)) + 1;
            const int cy = static_cast<int>(std::floor(c.points[i].y)) + 1;
            expected[cellIndex(cx, cy, bins.cellCountY)].push_back(static_cast<int>(i));
        }
        std::size_t listed = 0;
        for (int cx = 0; cx < bins.cellCountX; ++cx)
            for (int cy = 0; cy < bins.cellCountY; ++cy)
            {
                const auto points = pointsInCell(bins, cx, cy);
                listed += points.size();
                const auto found = expected.find(cellIndex(cx, cy, bins.cellCountY));
                if (!points.empty() || found != expected.end())
                {
                    ASSERT_NE(found, expected.end()) << cx << "," << cy;
                    EXPECT_EQ(cellOf(grid.records, cx, cy), found->second) << cx << "," << cy;
                }
            }
        EXPECT_EQ(listed, c.points.size());
    }
}
