#include "preparation/point_selection.hpp"

#include <gtest/gtest.h>

namespace
{

RawPoints classified(const std::vector<std::uint8_t>& classes)
{
    RawPoints points;
    for (std::size_t i = 0; i < classes.size(); ++i)
        points.positions.push_back({static_cast<double>(i), 0.0, static_cast<double>(i)});
    points.classes = classes;
    return points;
}

std::vector<std::int32_t> indices(std::initializer_list<std::int32_t> list)
{
    return list;
}

} // namespace

TEST(PointSelectionTest, TakesGroundAndBuildingClassesAndLeavesOutTheRest)
{
    const RawPoints points = classified({1, 2, 6, 2, 5, 6, 9, 2});
    const PointSelection selection = selectPoints(points, PreparationOptions{});
    EXPECT_EQ(selection.rule, SelectionRule::Classes);
    EXPECT_EQ(selection.ground, indices({1, 3, 7}));
    EXPECT_EQ(selection.raised, indices({2, 5}));
    EXPECT_EQ(selection.otherClasses, 3u);
}

TEST(PointSelectionTest, FollowsTheClassLists)
{
    PreparationOptions options;
    options.GroundClasses = {2, 9};
    options.BuildingClasses = {5, 6, 9}; // 9 in both lists counts as ground
    const PointSelection selection = selectPoints(classified({1, 2, 6, 2, 5, 6, 9, 2}), options);
    EXPECT_EQ(selection.ground, indices({1, 3, 6, 7}));
    EXPECT_EQ(selection.raised, indices({2, 4, 5}));
    EXPECT_EQ(selection.otherClasses, 1u);
}

TEST(PointSelectionTest, OneListedClassIsEnoughToSelectByClass)
{
    // No building point: the ground is selected, nothing is raised, no fallback.
    const PointSelection selection = selectPoints(classified({1, 2, 1}), PreparationOptions{});
    EXPECT_EQ(selection.rule, SelectionRule::Classes);
    EXPECT_EQ(selection.ground, indices({1}));
    EXPECT_TRUE(selection.raised.empty());
}

// Without classes, or with none of either list, the heights decide: a point is ground when it
// is below the GroundPercentile-th percentile of the heights plus GroundThreshold.
TEST(PointSelectionTest, FallsBackToHeightsWithoutListedClasses)
{
    RawPoints points;
    // Heights 0, 0.1, ..., 1.9 for the ground and 5 and 8 for two roof points.
    for (int i = 0; i < 20; ++i)
        points.positions.push_back({static_cast<double>(i), 0.0, 0.1 * i});
    points.positions.push_back({0, 1, 5});
    points.positions.push_back({1, 1, 8});
    for (bool withClasses : {false, true})
    {
        SCOPED_TRACE(withClasses);
        if (withClasses)
            points.classes.assign(points.positions.size(), 1); // all unclassified
        PreparationOptions options;
        options.GroundPercentile = 10.0; // the rank 2 of 21: height 0.2
        options.GroundThreshold = 1.0;   // ground below 1.2
        const PointSelection selection = selectPoints(points, options);
        EXPECT_EQ(selection.rule, SelectionRule::Heights);
        EXPECT_EQ(selection.ground.size(), 12u); // 0 to 1.1
        EXPECT_EQ(selection.raised.size(), 10u);
        EXPECT_EQ(selection.raised.front(), 12);
        EXPECT_EQ(selection.otherClasses, 0u);
    }
}

TEST(PointSelectionTest, PercentileBoundsTakeTheLowestAndHighestHeight)
{
    RawPoints points;
    for (double z : {4.0, 1.0, 3.0, 2.0})
        points.positions.push_back({0, 0, z});
    PreparationOptions options;
    options.GroundThreshold = 0.5;
    options.GroundPercentile = 0.0; // below 1.5
    EXPECT_EQ(selectPoints(points, options).ground, indices({1}));
    options.GroundPercentile = 100.0; // below 4.5: everything
    EXPECT_EQ(selectPoints(points, options).ground.size(), 4u);
}

TEST(PointSelectionTest, NoPointsSelectNothing)
{
    const PointSelection selection = selectPoints(RawPoints{}, PreparationOptions{});
    EXPECT_TRUE(selection.ground.empty());
    EXPECT_TRUE(selection.raised.empty());
}
