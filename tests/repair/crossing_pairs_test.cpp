// The search for faces that clash over a whole mesh: every pair found once, the same on every
// thread count, on a mesh of several blocks of the search's work.
#include "parallel/thread_limit.hpp"
#include "repair/crossing_pairs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

TEST(CrossingPairsTest, EveryClashOfAWideRoofIsFoundOnceOnEveryThreadCount)
{
    // A flat roof of 80 x 80 unit squares (12,800 triangles) at height 5, and upright needles
    // across the diagonal of a square, through it and over it: a needle through the roof crosses
    // the square's two triangles, one standing on the roof touches them, one a hair (below
    // kNearFaces) above comes close enough to clash with them, and one 1 mm above clears them.
    constexpr int kSide = 81;
    Mesh mesh;
    for (int x = 0; x < kSide; ++x)
        for (int y = 0; y < kSide; ++y)
            mesh.vertexList.push_back({x * 1.0, y * 1.0, 5.0});
    for (int x = 0; x + 1 < kSide; ++x)
        for (int y = 0; y + 1 < kSide; ++y)
        {
            const std::int32_t a = x * kSide + y, b = (x + 1) * kSide + y;
            mesh.triangleList.push_back({{a, b, b + 1}});
            mesh.triangleList.push_back({{a, b + 1, a + 1}});
        }
    const std::size_t roof = mesh.triangleList.size();
    auto needle = [&](double x, double y, double low, double high)
    {
        const auto first = static_cast<std::int32_t>(mesh.vertexList.size());
        mesh.vertexList.push_back({x - 0.4, y + 0.1, low});
        mesh.vertexList.push_back({x + 0.4, y + 0.1, low});
        mesh.vertexList.push_back({x, y + 0.1, high});
        mesh.triangleList.push_back({{first, first + 1, first + 2}});
    };
    for (int k = 0; k < 40; ++k)
    {
        const double x = 2.0 * k + 0.5;
        const double y = (k * 37) % 79 + 0.5;
        switch (k % 4)
        {
        case 0:
            needle(x, y, 4.0, 6.0); // through
            break;
        case 1:
            needle(x, y, 5.0, 6.0); // standing on it
            break;
        case 2:
            needle(x, y, 5.00002, 6.0); // a hair above
            break;
        default:
            needle(x, y, 5.001, 6.0); // 1 mm above
            break;
        }
    }
    // Every clash by testing each needle against every face.
    std::vector<TrianglePair> expected;
    auto corner = [&](std::size_t f, int c) -> const Vector3&
    { return mesh.vertexList[static_cast<std::size_t>(mesh.triangleList[f].v[c])]; };
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
        for (std::size_t n = std::max(roof, i + 1); n < mesh.triangleList.size(); ++n)
            if (facesClash(corner(i, 0), corner(i, 1), corner(i, 2), corner(n, 0), corner(n, 1),
                           corner(n, 2), commonCorners(mesh.triangleList[i], mesh.triangleList[n])))
                expected.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(n)});
    // Through, standing on it (touching without a corner in common) and a hair above: the two
    // triangles of the square each; 1 mm above: none.
    ASSERT_EQ(expected.size(), 3u * 10u * 2u);

    setThreadLimit(1);
    const TriangleBins oneThread = binTriangles(mesh);
    setThreadLimit(0);
    for (std::size_t cell = 0; cell + 1 < oneThread.start.size(); ++cell)
        ASSERT_TRUE(std::is_sorted(oneThread.entries.begin() + oneThread.start[cell],
                                   oneThread.entries.begin() + oneThread.start[cell + 1]));
    for (const int threads : {1, 4, 16})
    {
        setThreadLimit(threads);
        const std::vector<TrianglePair> found = findClashingPairs(mesh);
        const std::vector<TrianglePair> crossing = findCrossingPairs(mesh);
        const TriangleBins bins = binTriangles(mesh);
        setThreadLimit(0);
        EXPECT_EQ(found, expected) << threads << " threads";
        // Of those, only the needles through the roof cross it.
        EXPECT_EQ(crossing.size(), 10u * 2u) << threads << " threads";
        // The bins list each cell's faces in ascending order, whatever the threads.
        EXPECT_EQ(bins.start, oneThread.start) << threads << " threads";
        EXPECT_EQ(bins.entries, oneThread.entries) << threads << " threads";
    }
}
