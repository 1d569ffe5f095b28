#include "quadtree/finest_level.hpp"

#include "quadtree/quadtree.hpp"
#include "quadtree/quadtree_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

const QuadtreeCell& leaf(const SampleGrid& grid, int x, int y)
{
    return cellAt(grid.records.pyramid, {0, x, y});
}

} // namespace

// Layers are numbered in the order the corners first reach them, whatever the root indices.
TEST(FinestLevelTest, LabelCornersNumbersLayersByFirstCorner)
{
    struct Case
    {
        std::vector<int> parents;
        std::vector<int> layers;
        int count;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, {0, 1, 2, 3}, 4},       {{0, 0, 0, 0}, {0, 0, 0, 0}, 1},
        {{3, 1, 1, 3}, {0, 1, 1, 0}, 2},       // roots 3 and 1, numbered by corner
        {{4, 1, 2, 4, 4, 4}, {0, 1, 2, 0}, 3}, // corners 0 and 3 meet in a point
        {{0, 0, 1, 2, 3, 4}, {0, 0, 0, 0}, 1}, // a chain down to corner 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.parents));
        std::vector<int> parents = c.parents;
        EXPECT_EQ(labelCorners(parents), c.count);
        EXPECT_EQ(parents, c.layers);
    }
}

// Four corners at the ground height: one ground layer with its vertex on the ground.
TEST(FinestLevelTest, GroundSquareIsOneGroundOnlyLayer)
{
    SampleGrid grid;
    makeGrid(grid, 1);
    buildFinestLevel(binnedCloud(grid.records), grid.records.field, grid.records.options,
                     grid.records.pyramid);
    ASSERT_EQ(grid.records.pyramid.levels[0].size(), 4u);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
        {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            const QuadtreeCell& cell = leaf(grid, x, y);
            EXPECT_TRUE(cell.collapsible);
            EXPECT_TRUE(cell.groundOnly);
            EXPECT_FALSE(cell.hasBoundary);
            EXPECT_EQ(cell.layerCount, 1);
            EXPECT_EQ(cell.gridLayers, (std::vector<int>{0, 0, 0, 0}));
            EXPECT_EQ(cell.qef.size(), 10u);
            EXPECT_EQ(cell.qefError, 0.0);
            ASSERT_EQ(cell.vertices.size(), 1u);
            expectVector(cell.vertices[0], kBoundsMin + Vector3{x + 0.5, y + 0.5, 0.0}, 1e-6);
        }
}

// Two raised corners on a diagonal are one layer only when points of the grid cell chain them
// (they are farther apart than the cluster distance); the ground corners are always one layer.
TEST(FinestLevelTest, PointsChainDistantCornersIntoOneLayer)
{
    struct Case
    {
        bool chain;
        std::vector<int> layers;
    };
    for (const Case& c : {Case{true, {0, 1, 1, 0}}, Case{false, {0, 1, 1, 2}}})
    {
        SCOPED_TRACE(c.chain);
        std::vector<Vector3> points;
        if (c.chain)
            points = {kBoundsMin + Vector3{0.4, 0.4, 3.0}, kBoundsMin + Vector3{0.7, 0.7, 3.0}};
        SampleGrid grid;
        makeGrid(grid, 1, points);
        setHeight(grid, 0, 0, kGround + 3.0);
        setHeight(grid, 1, 1, kGround + 3.0);
        buildFinestLevel(binnedCloud(grid.records), grid.records.field, grid.records.options,
                         grid.records.pyramid);

        const QuadtreeCell& cell = leaf(grid, 0, 0);
        EXPECT_FALSE(cell.groundOnly);
        EXPECT_EQ(cell.gridLayers, c.layers);
        ASSERT_EQ(cell.layerCount, c.chain ? 2 : 3);
        ASSERT_EQ(cell.massPoint.size(), static_cast<std::size_t>(cell.layerCount));
        ASSERT_EQ(cell.vertices.size(), static_cast<std::size_t>(cell.layerCount));
        // Every layer's vertex at its height, all at the mass point's x and y.
        for (int t = 0; t < cell.layerCount; ++t)
        {
            const double height = t == 1 ? kGround : kGround + 3.0;
            expectVector(cell.massPoint[t], Vector3{0.5, 0.5, height - kGround}, 1e-12);
            expectVector(cell.vertices[t], kBoundsMin + Vector3{0.5, 0.5, height - kGround}, 1e-5);
        }
    }
}

// Four corners whose heights differ pairwise by at least the cluster height make four layers;
// with a wall sample on each edge the rows fill the whole 8 x 8 workspace, and the factor still
// satisfies R'R = M'M for the eight rows.
TEST(FinestLevelTest, FourLayersWithFourWallsUseTheFullWorkspace)
{
    SampleGrid grid;
    makeGrid(grid, 1);
    const double heights[4] = {1.0, 2.0, 3.0, 4.0}; // local, corners in child order
    const Vector3 normals[4] = {{0.0, 0.0, 1.0}, {0.6, 0.0, 0.8}, {0.0, 0.6, 0.8}, {0.0, 0.0, 1.0}};
    for (int i = 0; i < 4; ++i)
        setHeight(grid, i / 2, i % 2, kGround + heights[i], normals[i]);
    // Walls in the order the cell lists them: along y at x = 0 and 1, along x at y = 0 and 1.
    const Vector3 wallPositions[4] = {
        {0.0, 0.5, 1.5}, {1.0, 0.4, 3.5}, {0.3, 0.0, 2.0}, {0.6, 1.0, 3.0}};
    const Vector3 wallNormals[4] = {
        {-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, -1.0, 0.0}, {0.0, 1.0, 0.0}};
    setWall(grid, 0, 0, 0, kBoundsMin + wallPositions[0], wallNormals[0]);
    setWall(grid, 1, 0, 0, kBoundsMin + wallPositions[1], wallNormals[1]);
    setWall(grid, 0, 0, 1, kBoundsMin + wallPositions[2], wallNormals[2]);
    setWall(grid, 0, 1, 1, kBoundsMin + wallPositions[3], wallNormals[3]);
    buildFinestLevel(binnedCloud(grid.records), grid.records.field, grid.records.options,
                     grid.records.pyramid);

    const QuadtreeCell& cell = leaf(grid, 0, 0);
    ASSERT_EQ(cell.layerCount, 4);
    EXPECT_EQ(cell.gridLayers, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(cell.hasBoundary);
    ASSERT_EQ(cell.qef.size(), 28u);

    // The eight rows written out by hand, in double.
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(8, 7);
    for (int i = 0; i < 4; ++i)
    {
        const Vector3 p{double(i / 2), double(i % 2), heights[i]};
        m(i, 0) = normals[i].x;
        m(i, 1) = normals[i].y;
        m(i, 2 + i) = normals[i].z;
        m(i, 6) = dot(normals[i], p);
        m(4 + i, 0) = wallNormals[i].x;
        m(4 + i, 1) = wallNormals[i].y;
        m(4 + i, 6) = dot(wallNormals[i], wallPositions[i]);
    }
    const Eigen::MatrixXd r = unpackFactor(cell.qef, 7);
    const Eigen::MatrixXd mtm = m.transpose() * m;
    EXPECT_LT((r.transpose() * r - mtm).cwiseAbs().maxCoeff(), 1e-5 * mtm.norm());

    // The mass point's x and y come from the walls; every vertex shares the solved x and y.
    expectVector(cell.massPoint[0], Vector3{0.475, 0.475, 1.0}, 1e-12);
    for (int t = 1; t < 4; ++t)
    {
        EXPECT_EQ(cell.vertices[t].x, cell.vertices[0].x);
        EXPECT_EQ(cell.vertices[t].y, cell.vertices[0].y);
    }
}

// The mass point's x and y: the corners' mean without walls, the walls' mean with any; z per
// layer from that layer's corners.
TEST(FinestLevelTest, MassPointComesFromWallsWhenThereAreAny)
{
    struct Case
    {
        bool wall;
        Vector3 massPoint;
    };
    for (const Case c : {Case{false, {0.5, 0.5, 0.5}}, Case{true, {0.3, 0.0, 0.5}}})
    {
        SCOPED_TRACE(c.wall);
        SampleGrid grid;
        makeGrid(grid, 1, {kBoundsMin + Vector3{0.5, 0.5, 0.5}});
        // A flat raised square, one layer through the point at its centre.
        for (int i = 0; i < 4; ++i)
            setHeight(grid, i / 2, i % 2, kGround + 0.5);
        if (c.wall)
            setWall(grid, 0, 0, 1, kBoundsMin + Vector3{0.3, 0.0, 0.25}, {0.0, -1.0, 0.0});
        buildFinestLevel(binnedCloud(grid.records), grid.records.field, grid.records.options,
                         grid.records.pyramid);
        const QuadtreeCell& cell = leaf(grid, 0, 0);
        EXPECT_EQ(cell.hasBoundary, c.wall);
        ASSERT_EQ(cell.layerCount, 1);
        expectVector(cell.massPoint[0], c.massPoint, 1e-12);
    }
}

// A written wall sample whose mean height is exactly 0 is still a wall sample of its squares: the
// written mark decides, not the height.
TEST(FinestLevelTest, WallSampleAtHeightZeroCounts)
{
    SampleGrid grid;
    makeGrid(grid, 1);
    // The edge from grid point (1, 0) to (1, 1) borders squares (0, 0) and (1, 0).
    setWall(grid, 1, 0, 0, {kBoundsMin.x + 1.0, kBoundsMin.y + 0.25, 0.0}, {1.0, 0.0, 0.0});
    buildFinestLevel(binnedCloud(grid.records), grid.records.field, grid.records.options,
                     grid.records.pyramid);
    for (int x = 0; x < 2; ++x)
    {
        SCOPED_TRACE(x);
        const QuadtreeCell& cell = leaf(grid, x, 0);
        EXPECT_TRUE(cell.hasBoundary);
        EXPECT_NEAR(cell.massPoint[0].x, 1.0, 1e-12);
        EXPECT_NEAR(cell.massPoint[0].y, 0.25, 1e-12);
    }
    EXPECT_FALSE(leaf(grid, 0, 1).hasBoundary);
    EXPECT_FALSE(leaf(grid, 1, 1).hasBoundary);
}

// A level-0 cell stands for its square however large its error.
TEST(FinestLevelTest, LargeErrorStaysCollapsible)
{
    SampleGrid grid;
    makeGrid(grid, 1);
    grid.records.options.errorTolerance = 0.1;
    // Two ground corners claim the plane x = 0 and x = 1 at once.
    setHeight(grid, 0, 0, kGround, {1.0, 0.0, 0.0});
    setHeight(grid, 1, 0, kGround, {1.0, 0.0, 0.0});
    buildFinestLevel(binnedCloud(grid.records), grid.records.field, grid.records.options,
                     grid.records.pyramid);
    const QuadtreeCell& cell = leaf(grid, 0, 0);
    EXPECT_NEAR(cell.qefError, 0.5, 1e-6);
    EXPECT_TRUE(cell.collapsible);
}
