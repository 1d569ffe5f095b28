// The preparation over the terrain: the ground keeps its heights, MinHeight is measured above the
// model under a point, every cell of the grid holds points, and the base lies below everything.
#include "preparation/prepare_points.hpp"

#include "io/errors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace
{

constexpr double kSlope = 0.3;

double slopeGround(double x)
{
    return 100.0 + kSlope * x;
}

// 40 x 20 m of ground of class 2 rising 30 % along x, but a pond (no points) over
// [10, 20) x [5, 15); a flat roof of class 6 at 3 m above the ground low on the slope and one at
// 0.3 m above it high on the slope (too low); vegetation of class 5 over [30, 35) x [5, 10).
RawPoints slopeScene()
{
    RawPoints points;
    auto add = [&](Vector3 p, std::uint8_t c)
    {
        points.positions.push_back(p);
        points.classes.push_back(c);
    };
    for (int i = 0; i < 80; ++i)
        for (int j = 0; j < 40; ++j)
        {
            const double x = 0.25 + 0.5 * i;
            const double y = 0.25 + 0.5 * j;
            const bool pond = x >= 10 && x < 20 && y >= 5 && y < 15;
            const bool trees = x >= 30 && x < 35 && y >= 5 && y < 10;
            const bool roof = x >= 2 && x < 6 && y >= 2 && y < 6;
            const bool lowRoof = x >= 36 && x < 39 && y >= 14 && y < 18;
            if (trees)
                add({x, y, slopeGround(x) + 6.0}, 5);
            else if (roof)
                add({x, y, slopeGround(4.0) + 3.0}, 6);
            else if (lowRoof)
                add({x, y, slopeGround(x) + 0.3}, 6);
            else if (!pond)
                add({x, y, slopeGround(x)}, 2);
        }
    return points;
}

PreparationOptions terrainOptions()
{
    PreparationOptions options;
    options.Ground = GroundMode::Terrain;
    return options;
}

} // namespace

TEST(TerrainPointsTest, KeepsTheReliefAndMeasuresMinHeightAboveTheModel)
{
    const RawPoints points = slopeScene();
    PointCloud cloud;
    const PreparationReport report = preparePoints(points, terrainOptions(), cloud);
    EXPECT_TRUE(report.terrain);
    // The low roof is 0.3 m above the sloped ground: left out; the other stays although it is
    // below the median ground height.
    EXPECT_EQ(report.belowMinHeight, 48u);
    EXPECT_EQ(report.raisedPoints, 64u);
    ASSERT_TRUE(hasTerrain(cloud.terrain));
    // Ground points keep their heights.
    std::size_t onSlope = 0;
    for (const Vector3& p : cloud.points)
        if (std::abs(p.z - slopeGround(p.x)) < 1e-9)
            ++onSlope;
    EXPECT_GE(onSlope, report.groundPoints);
    // The pond's cells are filled from the plane around them.
    EXPECT_NEAR(terrainHeightAt(cloud.terrain, 15.0, 10.0), slopeGround(15.0), 1e-6);
    EXPECT_NEAR(terrainHeightAt(cloud.terrain, 9.9, 10.0), slopeGround(9.9), 1e-6);
    EXPECT_DOUBLE_EQ(cloud.groundHeight, report.terrainLow - 1.0);
    EXPECT_DOUBLE_EQ(cloud.terrain.baseHeight, cloud.groundHeight);
    for (const Vector3& p : cloud.points)
        ASSERT_GT(p.z, cloud.groundHeight);
}

// Every 1 m cell over the points' bounds holds at least AcceptNumber points, those added lie on
// the model with its upward normals, and the bounds are the selected points'.
TEST(TerrainPointsTest, EveryCellHoldsAClusterOfPoints)
{
    const RawPoints points = slopeScene();
    PointCloud cloud;
    const PreparationReport report = preparePoints(points, terrainOptions(), cloud);
    std::vector<int> counts(40 * 20, 0);
    for (const Vector3& p : cloud.points)
    {
        const int cx = std::min(39, static_cast<int>(std::floor(p.x - cloud.boundsMin.x)));
        const int cy = std::min(19, static_cast<int>(std::floor(p.y - cloud.boundsMin.y)));
        ++counts[static_cast<std::size_t>(cx * 20 + cy)];
    }
    for (const int count : counts)
        ASSERT_GE(count, 4);
    EXPECT_EQ(report.addedPoints, 4 * report.filledCells);
    EXPECT_GT(report.filledCells, 100u); // the pond and the trees
    EXPECT_DOUBLE_EQ(cloud.boundsMin.x, 0.25);
    EXPECT_DOUBLE_EQ(cloud.boundsMax.y, 19.75);
    const std::size_t added = cloud.points.size() - report.addedPoints;
    for (std::size_t i = added; i < cloud.points.size(); ++i)
    {
        const Vector3& p = cloud.points[i];
        EXPECT_NEAR(p.z, slopeGround(p.x), 1e-6);
        EXPECT_NEAR(cloud.normals[i].x, -kSlope / std::sqrt(1 + kSlope * kSlope), 0.02);
    }
}

TEST(TerrainPointsTest, NoGroundIsRefused)
{
    RawPoints points;
    points.positions = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
    points.classes = {6, 6, 6};
    PointCloud cloud;
    EXPECT_THROW(preparePoints(points, terrainOptions(), cloud), InputError);
}

// The flat preparation reports the spread of the ground and the raised points below it, for the
// warning that names --terrain; a flat ground gives none.
TEST(TerrainPointsTest, FlatGroundWarnsOfReliefAndOfPointsBelowIt)
{
    PointCloud cloud;
    const PreparationReport sloped = preparePoints(slopeScene(), PreparationOptions{}, cloud);
    EXPECT_GT(sloped.groundHigh - sloped.groundLow, 10.0);
    EXPECT_GT(sloped.belowGround, 0u); // the roof low on the slope
    const std::string warning = flatGroundWarning(sloped);
    EXPECT_NE(warning.find("--terrain"), std::string::npos) << warning;
    EXPECT_NE(warning.find(std::to_string(sloped.belowGround) + " raised points"),
              std::string::npos)
        << warning;

    RawPoints flat;
    for (int i = 0; i < 10; ++i)
    {
        flat.positions.push_back({i * 1.0, 0.0, 3.0 + 0.05 * (i % 3)});
        flat.classes.push_back(2);
    }
    flat.positions.push_back({1.0, 0.0, 9.0});
    flat.classes.push_back(6);
    const PreparationReport level = preparePoints(flat, PreparationOptions{}, cloud);
    EXPECT_EQ(flatGroundWarning(level), "");
}

// A cell whose kept points hold no AcceptNumber of them within terrainClusterHeight (a wall's
// edge, scattered returns) would raise no grid point: it gets points on the model as well; a cell
// of a roof does not.
TEST(TerrainPointsTest, CellsWithoutAClusterGetPointsOnTheModel)
{
    struct Case
    {
        double heightStep; // between the five raised points of cell (2, 2)
        bool added;
    };
    for (const Case c : {Case{1.0, true}, Case{0.1, false}})
    {
        SCOPED_TRACE(c.heightStep);
        RawPoints points;
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j)
                if (i / 2 != 2 || j / 2 != 2)
                {
                    points.positions.push_back({0.25 + 0.5 * i, 0.25 + 0.5 * j, 50.0});
                    points.classes.push_back(2);
                }
        for (int k = 0; k < 5; ++k)
        {
            points.positions.push_back({2.2 + 0.1 * k, 2.5, 55.0 + c.heightStep * k});
            points.classes.push_back(6);
        }
        PointCloud cloud;
        const PreparationReport report = preparePoints(points, terrainOptions(), cloud);
        EXPECT_EQ(report.filledCells, c.added ? 1u : 0u);
        EXPECT_EQ(report.addedPoints, c.added ? 4u : 0u);
    }
}

// Without classes the selection by height measures above the terrain: on a 30 % slope every ground
// point is ground and every roof point raised, where one height over the input would take the
// upper slope for buildings.
TEST(TerrainPointsTest, SelectionByHeightMeasuresAboveTheTerrain)
{
    RawPoints points;
    std::size_t roofPoints = 0;
    for (int i = 0; i < 160; ++i)
        for (int j = 0; j < 100; ++j)
        {
            const double x = 0.25 + 0.5 * i;
            const double y = 0.25 + 0.5 * j;
            const bool roof = x >= 30 && x < 52 && y >= 15 && y < 35;
            points.positions.push_back({x, y, slopeGround(x) + (roof ? 6.0 : 0.0)});
            roofPoints += roof ? 1 : 0;
        }
    PointCloud cloud;
    const PreparationReport report = preparePoints(points, terrainOptions(), cloud);
    EXPECT_EQ(report.rule, SelectionRule::Heights);
    EXPECT_EQ(report.raisedPoints, roofPoints);
    EXPECT_EQ(report.groundPoints, points.positions.size() - roofPoints);
    EXPECT_NEAR(terrainHeightAt(cloud.terrain, 41.0, 25.0), slopeGround(41.0), 1e-6);

    PointCloud flat;
    const PreparationReport level = preparePoints(points, PreparationOptions{}, flat);
    EXPECT_GT(level.raisedPoints, roofPoints + 1000); // the upper slope
}
