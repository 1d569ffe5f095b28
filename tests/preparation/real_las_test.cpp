// The real LAS scan of the test data (read-only): prepared here, it must mesh nearly as the
// xyzn file that was converted from it by the same rules.
#include "app/pipeline.hpp"
#include "formats/any_input.hpp"
#include "formats/xyzn_reader.hpp"
#include "support/nearest_points.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace
{

// One-way distance between vertex sets: for each vertex of `from` the distance to its nearest in
// `to`, and of those the largest. Swapping the arguments can change the result, and an empty
// `from` gives 0.
double farthestFromOther(const std::vector<Vector3>& from, const std::vector<Vector3>& to)
{
    NearestPoints buckets;
    for (const Vector3& v : to)
        buckets.add(v);
    double worst = 0.0;
    for (const Vector3& v : from)
        worst = std::max(worst, buckets.nearest(v));
    return worst;
}

// `b` is the reference and must not be 0. Both counts become double before the subtraction, since
// unsigned values would wrap when a < b: 97 against 100 gives 0.03.
double relativeDifference(std::size_t a, std::size_t b)
{
    return std::abs(static_cast<double>(a) - static_cast<double>(b)) / static_cast<double>(b);
}

} // namespace

TEST(RealLasTest, PreparedLasMeshesLikeItsConvertedXyzn)
{
    const std::filesystem::path las = testData("real/las/lidarhd_small.las");
    const std::filesystem::path xyzn = testData("real/lidarhd_small.xyzn");

    PointCloud fromLas;
    const InputReadReport report = readAnyInput(fromLas, las, PreparationOptions{});
    ASSERT_TRUE(report.prepared);
    EXPECT_EQ(report.preparation.rule, SelectionRule::Classes);
    PointCloud converted;
    readPointCloud(converted, xyzn);
    // The converter's counts and ground height.
    EXPECT_EQ(report.preparation.groundPoints, 34316u);
    EXPECT_EQ(report.preparation.raisedPoints, 6453u);
    // Exact equality can hold because the two inputs differ by a horizontal offset only, which
    // leaves z alone.
    EXPECT_EQ(fromLas.groundHeight, converted.groundHeight);

    // Both clouds are meshed with the same default options, so a difference between the meshes
    // stems from the points.
    const RunOptions runOptions;
    Mesh lasMesh;
    Mesh xyznMesh;
    meshPointCloud(fromLas, runOptions, lasMesh);
    meshPointCloud(converted, runOptions, xyznMesh);
    // The converted file has the horizontal offset subtracted.
    for (Vector3& v : lasMesh.vertexList)
        v = v - Vector3{870200.0, 6617000.0, 0.0};

    // The vertex count of this mesh is a divisor below, so stop here if it is 0.
    ASSERT_FALSE(xyznMesh.vertexList.empty());
    const double vertexChange =
        relativeDifference(lasMesh.vertexList.size(), xyznMesh.vertexList.size());
    const double triangleChange =
        relativeDifference(lasMesh.triangleList.size(), xyznMesh.triangleList.size());
    // Measured both ways, after the shift: a patch found only in the xyzn mesh would not show in
    // the first distance, only in the second.
    const double lasToXyzn = farthestFromOther(lasMesh.vertexList, xyznMesh.vertexList);
    const double xyznToLas = farthestFromOther(xyznMesh.vertexList, lasMesh.vertexList);
    std::printf("LAS mesh %zu vertices, %zu triangles; xyzn mesh %zu vertices, %zu triangles; "
                "farthest vertex %.3g (LAS to xyzn), %.3g (xyzn to LAS)\n",
                lasMesh.vertexList.size(), lasMesh.triangleList.size(), xyznMesh.vertexList.size(),
                xyznMesh.triangleList.size(), lasToXyzn, xyznToLas);
    EXPECT_LE(vertexChange, 0.02);
    EXPECT_LE(triangleChange, 0.02);
    // Limits on the single worst vertex, in coordinate units: one stray at 0.06 fails even when
    // the counts agree.
    EXPECT_LE(lasToXyzn, 0.05);
    EXPECT_LE(xyznToLas, 0.05);
}
