#include "app/raised_density.hpp"
#include "parallel/thread_limit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

// A flat roof at height z over [x0, x0 + width] x [y0, y0 + depth], one point per site of a
// lattice `spacing` apart, each moved by up to a quarter spacing (a fixed hash, no generator).
void addRoof(PointCloud& cloud, double x0, double y0, double width, double depth, double z,
             double spacing)
{
    for (int i = 0; (i + 0.5) * spacing < width; ++i)
        for (int j = 0; (j + 0.5) * spacing < depth; ++j)
        {
            const std::uint32_t h = static_cast<std::uint32_t>(i) * 73856093u ^
                                    static_cast<std::uint32_t>(j) * 19349663u;
            const double dx = ((h % 1000) / 1000.0 - 0.5) * 0.5 * spacing;
            const double dy = (((h / 1000) % 1000) / 1000.0 - 0.5) * 0.5 * spacing;
            const Vector3 p{x0 + (i + 0.5) * spacing + dx, y0 + (j + 0.5) * spacing + dy, z};
            cloud.points.push_back(p);
            cloud.normals.push_back({0.0, 0.0, 1.0});
            extendBounds(cloud, p);
        }
}

// Ground points on a lattice over [0, side]^2, at the ground height.
void addGround(PointCloud& cloud, double side, double spacing)
{
    for (int i = 0; i * spacing <= side; ++i)
        for (int j = 0; j * spacing <= side; ++j)
        {
            const Vector3 p{i * spacing, j * spacing, cloud.groundHeight};
            cloud.points.push_back(p);
            cloud.normals.push_back({0.0, 0.0, 1.0});
            extendBounds(cloud, p);
        }
}

} // namespace

// Roofs sampled 1 / spacing^2 points per square unit give that density, whatever the share of the
// scene they cover: the ground and the roofs' borders do not dilute it.
TEST(RaisedDensityTest, LatticeRoofsGiveTheirDensity)
{
    struct Case
    {
        double spacing;
        double roofSide;
    };
    for (const Case c :
         {Case{0.25, 20.0}, Case{0.35, 20.0}, Case{0.5, 12.0}, Case{1.0, 30.0}, Case{2.0, 60.0}})
    {
        SCOPED_TRACE(c.spacing);
        PointCloud cloud;
        cloud.groundHeight = 1.0;
        addGround(cloud, 5.0 * c.roofSide, c.spacing);
        addRoof(cloud, c.roofSide, c.roofSide, c.roofSide, 0.5 * c.roofSide, 9.0, c.spacing);
        addRoof(cloud, 3.0 * c.roofSide, 2.0 * c.roofSide, c.roofSide, c.roofSide, 14.0, c.spacing);
        const RaisedDensity density = measureRaisedDensity(cloud);
        EXPECT_GE(density.innerCells, 4u);
        EXPECT_NEAR(density.perSquareUnit * c.spacing * c.spacing, 1.0, 0.05);
        EXPECT_GE(density.perCell, kDensityCellPoints);
        EXPECT_NEAR(density.perCell / (density.cellSide * density.cellSide), density.perSquareUnit,
                    1e-9 * density.perSquareUnit);
    }
}

// The raised points alone count: ground points at the ground height, however many, change
// nothing, and so does their order.
TEST(RaisedDensityTest, GroundPointsAndOrderChangeNothing)
{
    PointCloud roofs;
    roofs.groundHeight = 0.0;
    addRoof(roofs, 3.0, 4.0, 15.0, 10.0, 6.0, 0.4);
    PointCloud withGround = roofs;
    addGround(withGround, 25.0, 0.3);
    PointCloud reversed = withGround;
    std::reverse(reversed.points.begin(), reversed.points.end());
    const RaisedDensity alone = measureRaisedDensity(roofs);
    for (const PointCloud* cloud : {&withGround, &reversed})
    {
        const RaisedDensity density = measureRaisedDensity(*cloud);
        EXPECT_EQ(density.raisedPoints, alone.raisedPoints);
        EXPECT_EQ(density.perSquareUnit, alone.perSquareUnit);
        EXPECT_EQ(density.cellSide, alone.cellSide);
    }
}

// Nothing raised: no density. A handful of points on one spot, or too few to fill four inner
// cells anywhere, still get one, from the cells they occupy.
TEST(RaisedDensityTest, FewOrNoRaisedPoints)
{
    PointCloud ground;
    addGround(ground, 10.0, 1.0);
    const RaisedDensity none = measureRaisedDensity(ground);
    EXPECT_EQ(none.raisedPoints, 0u);
    EXPECT_EQ(none.perSquareUnit, 0.0);

    PointCloud spot = ground;
    for (int i = 0; i < 3; ++i)
    {
        spot.points.push_back({5.0, 5.0, 8.0});
        spot.normals.push_back({0.0, 0.0, 1.0});
    }
    const RaisedDensity one = measureRaisedDensity(spot);
    EXPECT_EQ(one.raisedPoints, 3u);
    EXPECT_EQ(one.innerCells, 0u);
    EXPECT_GT(one.perSquareUnit, 0.0);
    EXPECT_TRUE(std::isfinite(one.perSquareUnit));

    PointCloud line = ground;
    for (int i = 0; i < 40; ++i)
    {
        line.points.push_back({0.25 * i, 2.0, 8.0});
        line.normals.push_back({0.0, 0.0, 1.0});
    }
    const RaisedDensity thin = measureRaisedDensity(line);
    EXPECT_EQ(thin.innerCells, 0u);
    EXPECT_GT(thin.perSquareUnit, 0.0);
    EXPECT_TRUE(std::isfinite(thin.perSquareUnit));
}

// The cells are counted on the threads: one thread and many give the same density.
TEST(RaisedDensityTest, ThreadCountChangesNothing)
{
    PointCloud cloud;
    addRoof(cloud, 2.0, 3.0, 50.0, 50.0, 12.0, 0.25);
    addRoof(cloud, 60.0, 3.0, 20.0, 8.0, 7.0, 0.25);
    ASSERT_GT(cloud.points.size(), 40000u);
    setThreadLimit(1);
    const RaisedDensity alone = measureRaisedDensity(cloud);
    setThreadLimit(0);
    const RaisedDensity shared = measureRaisedDensity(cloud);
    EXPECT_EQ(shared.cellSide, alone.cellSide);
    EXPECT_EQ(shared.innerCells, alone.innerCells);
    EXPECT_EQ(shared.perSquareUnit, alone.perSquareUnit);
    EXPECT_NEAR(shared.perSquareUnit, 16.0, 0.8);
}
