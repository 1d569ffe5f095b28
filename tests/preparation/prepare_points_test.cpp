#include "preparation/prepare_points.hpp"

#include "formats/xyzn_reader.hpp"
#include "formats/xyzn_writer.hpp"
#include "io/errors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

// A ground of class 2 with heights around 10 and a flat roof of class 6 at 14; one low
// building point, one vegetation point.
RawPoints sceneWithClasses()
{
    RawPoints points;
    auto add = [&](Vector3 p, std::uint8_t c)
    {
        points.positions.push_back(p);
        points.classes.push_back(c);
    };
    // The pattern gives height 10.00 eight times and 10.01 to 10.04 seven times each. Of the 36
    // sorted heights the 18th and 19th are therefore both 10.02, so the median needs no averaging.
    // Changing the grid size or the factors can move it.
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y)
            add({x * 1.0, y * 1.0, 10.0 + 0.01 * ((x * 7 + y * 3) % 5)}, 2);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            add({1.2 + x * 0.5, 1.3 + y * 0.5, 14.0}, 6);
    add({0.5, 0.5, 10.3}, 6); // a building point just above the ground: left out
    add({0.2, 0.7, 13.0}, 5); // vegetation: left out
    return points;
}

} // namespace

TEST(PreparePointsTest, FlattensTheGroundToTheRoundedMedian)
{
    PointCloud cloud;
    const PreparationReport report = preparePoints(sceneWithClasses(), {}, cloud);
    // The ground heights 10.00 .. 10.04 in equal shares: median 10.02.
    EXPECT_EQ(cloud.groundHeight, 10.02);
    EXPECT_EQ(report.groundHeight, 10.02);
    EXPECT_FALSE(report.groundHeightGiven);
    EXPECT_EQ(report.groundPoints, 36u);
    std::size_t onGround = 0;
    // The exact comparison works because flattening stores the ground height itself in z, and the
    // roof at 14 cannot match it.
    for (std::size_t i = 0; i < cloud.points.size(); ++i)
        if (cloud.points[i].z == cloud.groundHeight)
        {
            ++onGround;
            EXPECT_EQ(cloud.normals[i], (Vector3{0, 0, 1}));
        }
    EXPECT_EQ(onGround, 36u);
}

TEST(PreparePointsTest, GroundHeightOptionWins)
{
    PreparationOptions options;
    options.GroundHeight = 9.5;
    PointCloud cloud;
    const PreparationReport report = preparePoints(sceneWithClasses(), options, cloud);
    EXPECT_TRUE(report.groundHeightGiven);
    // The given height replaces the median of 10.02. The low point at 10.3 was 0.28 above the
    // median, under the default minimum of 0.5, and now joins the 16 roof points.
    EXPECT_EQ(cloud.groundHeight, 9.5);
    // 0.8 above 9.5: the low building point now stays.
    EXPECT_EQ(report.raisedPoints, 17u);
    EXPECT_EQ(report.belowMinHeight, 0u);
}

TEST(PreparePointsTest, LeavesOutRaisedPointsBelowMinHeight)
{
    RawPoints points;
    points.positions = {{0, 0, 0}, {1, 0, 0.5}, {2, 0, 0.49}, {3, 0, 7}, {4, 0, -3}};
    points.classes = {2, 6, 6, 6, 6};
    PointCloud cloud;
    const PreparationReport report = preparePoints(points, {}, cloud);
    EXPECT_EQ(report.belowMinHeight, 2u); // 0.49 and -3; exactly 0.5 above stays
    // Two raised points and the single ground point remain.
    ASSERT_EQ(cloud.points.size(), 3u);
    EXPECT_EQ(cloud.points[0], (Vector3{1, 0, 0.5}));
    EXPECT_EQ(cloud.points[1], (Vector3{3, 0, 7}));
}

// Raised points first, then ground points, each in file order; the mesh's binning keeps this
// order, so it has to be fixed.
TEST(PreparePointsTest, RaisedPointsComeFirstAndBothKeepFileOrder)
{
    RawPoints points;
    points.positions = {{0, 0, 0}, {1, 0, 5}, {2, 0, 0}, {3, 0, 6}, {4, 0, 0}, {5, 0, 7}};
    points.classes = {2, 6, 2, 6, 2, 6};
    PointCloud cloud;
    preparePoints(points, {}, cloud);
    std::vector<double> xs;
    for (const Vector3& p : cloud.points)
        xs.push_back(p.x);
    EXPECT_EQ(xs, (std::vector<double>{1, 3, 5, 0, 2, 4}));
}

TEST(PreparePointsTest, BoundsAreThoseOfReadingTheSamePoints)
{
    PointCloud cloud;
    preparePoints(sceneWithClasses(), {}, cloud);
    PointCloud read;
    readPointCloudText(read, formatXyzn(cloud));
    EXPECT_EQ(cloud.boundsMin, read.boundsMin);
    EXPECT_EQ(cloud.boundsMax, read.boundsMax);
    // The lowest raw ground point is at 10.00, so a minimum of 10.02 shows that the bounds are
    // taken after flattening.
    EXPECT_EQ(cloud.boundsMin.z, 10.02);
    EXPECT_EQ(cloud.boundsMax.z, 14.0);
}

TEST(PreparePointsTest, RoofNormalsAreEstimatedUpward)
{
    PointCloud cloud;
    const PreparationReport report = preparePoints(sceneWithClasses(), {}, cloud);
    EXPECT_TRUE(report.normalsEstimated);
    ASSERT_EQ(report.raisedPoints, 16u);
    // The 16 roof points fill indices 0 to 15 because raised points come before the ground.
    for (std::size_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(cloud.points[i].z, 14.0);
        EXPECT_NEAR(cloud.normals[i].z, 1.0, 1e-12);
    }
}

TEST(PreparePointsTest, KeepsTheFilesNormalsForRaisedPoints)
{
    RawPoints points;
    points.positions = {{0, 0, 0}, {1, 0, 5}, {2, 0, 0}};
    // The roof normal points down on purpose: a normal from the file is kept as it is, without
    // being turned upward, while both ground normals are replaced.
    points.normals = {{1, 0, 0}, {0.6, 0, -0.8}, {0, 1, 0}};
    points.classes = {2, 6, 2};
    PointCloud cloud;
    const PreparationReport report = preparePoints(points, {}, cloud);
    EXPECT_FALSE(report.normalsEstimated);
    EXPECT_EQ(cloud.normals, (std::vector<Vector3>{{0.6, 0, -0.8}, {0, 0, 1}, {0, 0, 1}}));
}

TEST(PreparePointsTest, HeightFallbackIsReported)
{
    RawPoints points;
    // Every tenth point, five in all, lies at 8.0; the other 45 lie between 0 and 0.03.
    for (int i = 0; i < 50; ++i)
        points.positions.push_back({i * 0.5, 0, i % 10 == 0 ? 8.0 : 0.01 * (i % 4)});
    PointCloud cloud;
    const PreparationReport report = preparePoints(points, {}, cloud);
    EXPECT_EQ(report.rule, SelectionRule::Heights);
    EXPECT_EQ(report.raisedPoints, 5u);
    EXPECT_EQ(report.groundPoints, 45u);
    EXPECT_NE(describePreparation(report).find("selected by height"), std::string::npos);
}

// The selection by height takes whatever stands high for a building and says so: naming the class
// lists when the file had classes (none of them listed), the missing classes otherwise. A selection
// by class, or one that raised nothing, has nothing to warn of.
TEST(PreparePointsTest, HeightFallbackWarnsThatTreesBecomeBuildings)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> classes; // of the low and the high points; empty: no classes
        bool raised;                       // a few points 8 above the rest
        const char* says;                  // empty: no warning
    };
    for (const Case& c :
         {Case{"no classes", {}, true, "the points carry no classes, so ground and raised points"},
          Case{"unlisted classes",
               {1, 1},
               true,
               "no point is of GroundClasses (2,9) or BuildingClasses (6), so ground and raised"},
          Case{"listed classes", {2, 6}, true, ""}, Case{"nothing raised", {}, false, ""}})
    {
        SCOPED_TRACE(c.what);
        RawPoints points;
        for (int i = 0; i < 50; ++i)
        {
            const bool high = c.raised && i % 10 == 0;
            points.positions.push_back({i * 0.5, 0, high ? 8.0 : 0.01 * (i % 4)});
            if (!c.classes.empty())
                points.classes.push_back(c.classes[high ? 1 : 0]);
        }
        PreparationOptions options;
        options.GroundClasses = {2, 9};
        PointCloud cloud;
        const std::string warning =
            selectionWarning(preparePoints(points, options, cloud), options);
        if (std::string(c.says).empty())
        {
            EXPECT_EQ(warning, "");
            continue;
        }
        EXPECT_EQ(warning.rfind(c.says, 0), 0u) << warning;
        EXPECT_NE(warning.find("trees and whatever else stands above the ground are meshed as "
                               "buildings"),
                  std::string::npos)
            << warning;
    }
}

TEST(PreparePointsTest, RefusesRaisedPointsWithoutAGround)
{
    RawPoints points;
    points.positions = {{0, 0, 5}, {1, 0, 6}};
    points.classes = {6, 6};
    PointCloud cloud;
    EXPECT_THROW(preparePoints(points, {}, cloud), InputError);
    PreparationOptions options;
    // With no ground points there is no median to take, so a height must be given. Zero counts as
    // a given height, not as an unset option.
    options.GroundHeight = 0.0;
    EXPECT_EQ(preparePoints(points, options, cloud).raisedPoints, 2u);
}
