#include "preparation/normal_estimation.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <random>

namespace
{

// Points scattered on the plane through `origin` with unit normal `normal`.
std::vector<Vector3> planePoints(const Vector3& origin, const Vector3& normal, int count,
                                 unsigned seed)
{
    // Two directions in the plane.
    Vector3 u = std::abs(normal.z) < 0.9 ? cross(normal, Vector3{0, 0, 1})
                                         : cross(normal, Vector3{1, 0, 0});
    u = u * (1.0 / length(u));
    const Vector3 v = cross(normal, u);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> spread(-5.0, 5.0);
    std::vector<Vector3> points;
    for (int i = 0; i < count; ++i)
        points.push_back(origin + u * spread(random) + v * spread(random));
    return points;
}

Vector3 unit(const Vector3& a)
{
    return a * (1.0 / length(a));
}

} // namespace

// The sign of a PCA direction is arbitrary; every normal must come out upward.
TEST(NormalEstimationTest, NormalsAreThePlanesNormalsPointingUp)
{
    for (const Vector3 normal : {Vector3{0, 0, 1}, unit({1, 0, 1}), unit({-1, -2, 0.5}),
                                 unit({0.3, -0.2, -1}), unit({1, 1, 0.01})})
    {
        SCOPED_TRACE(::testing::Message() << normal.x << " " << normal.y << " " << normal.z);
        const std::vector<Vector3> points = planePoints({870200, 6617000, 180}, normal, 200, 3);
        std::vector<Vector3> normals;
        estimateNormals(points, 12, normals);
        ASSERT_EQ(normals.size(), points.size());
        const Vector3 up = normal.z < 0 ? normal * -1.0 : normal;
        for (const Vector3& n : normals)
        {
            EXPECT_GE(n.z, 0.0);
            EXPECT_NEAR(length(n), 1.0, 1e-12);
            EXPECT_NEAR(dot(n, up), 1.0, 1e-9);
        }
    }
}

TEST(NormalEstimationTest, TooFewOrCoincidentNeighboursGiveUp)
{
    std::vector<Vector3> normals;
    estimateNormals({{0, 0, 0}, {1, 0, 1}}, 12, normals);
    EXPECT_EQ(normals, (std::vector<Vector3>{{0, 0, 1}, {0, 0, 1}}));
    estimateNormals({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}, 2, normals);
    EXPECT_EQ(normals, std::vector<Vector3>(4, Vector3{0, 0, 1}));
    estimateNormals(std::vector<Vector3>(5, Vector3{3, 4, 5}), 3, normals);
    EXPECT_EQ(normals, std::vector<Vector3>(5, Vector3{0, 0, 1}));
    estimateNormals({}, 12, normals);
    EXPECT_TRUE(normals.empty());
}

// With three neighbours, the point at the origin has (1, 0, 0) and two candidates at equal
// distance 1: the one with the lower index must be taken, whichever the tree meets first.
TEST(NormalEstimationTest, TiesInDistanceGoToTheLowerIndex)
{
    const Vector3 a{0, 0.6, 0.8};
    const Vector3 b{0, 0.8, 0.6};
    for (bool aFirst : {true, false})
    {
        SCOPED_TRACE(aFirst);
        std::vector<Vector3> points = {{0, 0, 0}, {1, 0, 0}, aFirst ? a : b, aFirst ? b : a};
        // Far points to give the tree several leaves.
        for (int i = 0; i < 100; ++i)
            points.push_back({50.0 + i, 50.0 - i, 0.5 * i});
        std::vector<Vector3> normals;
        estimateNormals(points, 3, normals);
        // The plane through the origin, (1, 0, 0) and the winner, upward.
        const Vector3 winner = aFirst ? a : b;
        const Vector3 expected = unit(cross(Vector3{1, 0, 0}, winner));
        EXPECT_NEAR(dot(normals[0], expected), 1.0, 1e-12);
    }
}

TEST(NormalEstimationTest, ResultDoesNotDependOnTheThreadCount)
{
    // A rough surface on a centimetre grid, where equal distances are common.
    std::vector<Vector3> points;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> cm(0, 3000);
    for (int i = 0; i < 20000; ++i)
        points.push_back({cm(random) * 0.01, cm(random) * 0.01, (cm(random) % 50) * 0.01});
    std::vector<Vector3> single;
    {
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        estimateNormals(points, 12, single);
    }
    std::vector<Vector3> many;
    estimateNormals(points, 12, many);
    ASSERT_EQ(single.size(), many.size());
    for (std::size_t i = 0; i < single.size(); ++i)
        ASSERT_EQ(single[i], many[i]) << i;
}
