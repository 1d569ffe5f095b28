// The real LAS scan beside the project (read-only): prepared here, it must mesh nearly as the
// xyzn file that was converted from it by the same rules.
#include "app/pipeline.hpp"
#include "formats/any_input.hpp"
#include "formats/xyzn_reader.hpp"
#include "support/shared_folder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unordered_map>
#include <vector>

namespace
{

// The nearest vertex of a set, found through square buckets of side 1.
struct VertexBuckets
{
    std::unordered_map<long long, std::vector<Vector3>> cells;

    static long long key(long long bx, long long by) { return bx * 1000003LL + by; }

    explicit VertexBuckets(const std::vector<Vector3>& vertices)
    {
        for (const Vector3& v : vertices)
            cells[key(static_cast<long long>(std::floor(v.x)),
                      static_cast<long long>(std::floor(v.y)))]
                .push_back(v);
    }

    // The distance to the nearest vertex within one bucket, or infinity.
    double nearest(const Vector3& p) const
    {
        double best = INFINITY;
        const auto bx = static_cast<long long>(std::floor(p.x));
        const auto by = static_cast<long long>(std::floor(p.y));
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
            {
                auto found = cells.find(key(bx + dx, by + dy));
                if (found == cells.end())
                    continue;
                for (const Vector3& q : found->second)
                    best = std::min(best, length(q - p));
            }
        return best;
    }
};

double farthestFromOther(const std::vector<Vector3>& from, const std::vector<Vector3>& to)
{
    const VertexBuckets buckets(to);
    double worst = 0.0;
    for (const Vector3& v : from)
        worst = std::max(worst, buckets.nearest(v));
    return worst;
}

double relativeDifference(std::size_t a, std::size_t b)
{
    return std::abs(static_cast<double>(a) - static_cast<double>(b)) / static_cast<double>(b);
}

} // namespace

TEST(RealLasTest, PreparedLasMeshesLikeItsConvertedXyzn)
{
    const std::filesystem::path root = sharedFolder("data/real");
    SKIP_WITHOUT_SHARED_FOLDER(root, "real scans");
    const std::filesystem::path las = root / "las" / "lidarhd_small.las";
    const std::filesystem::path xyzn = root / "lidarhd_small.xyzn";
    ASSERT_TRUE(std::filesystem::exists(las)) << las;
    ASSERT_TRUE(std::filesystem::exists(xyzn)) << xyzn;

    PointCloud fromLas;
    const InputReadReport report = readAnyInput(fromLas, las, PreparationOptions{});
    ASSERT_TRUE(report.prepared);
    EXPECT_EQ(report.preparation.rule, SelectionRule::Classes);
    PointCloud converted;
    readPointCloud(converted, xyzn);
    // The converter's counts and ground height.
    EXPECT_EQ(report.preparation.groundPoints, 34316u);
    EXPECT_EQ(report.preparation.raisedPoints, 6453u);
    EXPECT_EQ(fromLas.groundHeight, converted.groundHeight);

    const RunOptions runOptions;
    Mesh lasMesh;
    Mesh xyznMesh;
    meshPointCloud(fromLas, runOptions, lasMesh);
    meshPointCloud(converted, runOptions, xyznMesh);
    // The converted file has the horizontal offset subtracted.
    for (Vector3& v : lasMesh.vertexList)
        v = v - Vector3{870200.0, 6617000.0, 0.0};

    ASSERT_FALSE(xyznMesh.vertexList.empty());
    const double vertexChange =
        relativeDifference(lasMesh.vertexList.size(), xyznMesh.vertexList.size());
    const double triangleChange =
        relativeDifference(lasMesh.triangleList.size(), xyznMesh.triangleList.size());
    const double lasToXyzn = farthestFromOther(lasMesh.vertexList, xyznMesh.vertexList);
    const double xyznToLas = farthestFromOther(xyznMesh.vertexList, lasMesh.vertexList);
    std::printf("LAS mesh %zu vertices, %zu triangles; xyzn mesh %zu vertices, %zu triangles; "
                "farthest vertex %.3g (LAS to xyzn), %.3g (xyzn to LAS)\n",
                lasMesh.vertexList.size(), lasMesh.triangleList.size(), xyznMesh.vertexList.size(),
                xyznMesh.triangleList.size(), lasToXyzn, xyznToLas);
    EXPECT_LE(vertexChange, 0.02);
    EXPECT_LE(triangleChange, 0.02);
    EXPECT_LE(lasToXyzn, 0.05);
    EXPECT_LE(xyznToLas, 0.05);
}
