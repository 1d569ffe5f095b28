// The mends of a finished mesh, each on the smallest mesh that has the defect.
#include "parallel/thread_limit.hpp"
#include "repair/mesh_quality.hpp"
#include "repair/mesh_repair.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

Mesh meshOf(std::vector<Vector3> vertices, std::vector<Triangle> triangles)
{
    Mesh mesh;
    mesh.vertexList = std::move(vertices);
    mesh.triangleList = std::move(triangles);
    mesh.triangleKindList.assign(mesh.triangleList.size(), TriangleKind::Surface);
    return mesh;
}

// The fans of a mesh: each vertex's corners joined through the edges that two triangles run
// opposite ways. Returns the most fans any vertex has.
std::size_t mostFansAtAVertex(const Mesh& mesh)
{
    const std::size_t corners = 3 * mesh.triangleList.size();
    std::vector<std::size_t> parent(corners);
    for (std::size_t c = 0; c < corners; ++c)
        parent[c] = c;
    auto rootOf = [&](std::size_t c)
    {
        while (parent[c] != c)
            c = parent[c];
        return c;
    };
    auto cornerAt = [&](std::size_t c) { return mesh.triangleList[c / 3].v[c % 3]; };
    // Half-edges (from, to, corner of from), sorted so that the two ways of an edge are found.
    std::vector<std::array<std::int64_t, 3>> halves;
    for (std::size_t c = 0; c < corners; ++c)
        halves.push_back(
            {cornerAt(c), cornerAt(3 * (c / 3) + (c % 3 + 1) % 3), static_cast<std::int64_t>(c)});
    std::sort(halves.begin(), halves.end());
    auto uses = [&](std::int64_t from, std::int64_t to)
    {
        const auto first = std::lower_bound(halves.begin(), halves.end(),
                                            std::array<std::int64_t, 3>{from, to, -1});
        auto last = first;
        while (last != halves.end() && (*last)[0] == from && (*last)[1] == to)
            ++last;
        return std::pair{first, last};
    };
    for (const auto& half : halves)
    {
        const auto [first, last] = uses(half[1], half[0]);
        const auto [sameFirst, sameLast] = uses(half[0], half[1]);
        if (last - first != 1 || sameLast - sameFirst != 1)
            continue;
        const auto c = static_cast<std::size_t>(half[2]);
        const auto d = static_cast<std::size_t>((*first)[2]);
        // c runs from -> to, d runs to -> from: c's corner meets the corner after d's.
        parent[rootOf(c)] = rootOf(3 * (d / 3) + (d % 3 + 1) % 3);
    }
    std::vector<std::vector<std::size_t>> fans(mesh.vertexList.size());
    for (std::size_t c = 0; c < corners; ++c)
    {
        std::vector<std::size_t>& roots = fans[static_cast<std::size_t>(cornerAt(c))];
        if (std::find(roots.begin(), roots.end(), rootOf(c)) == roots.end())
            roots.push_back(rootOf(c));
    }
    std::size_t most = 0;
    for (const std::vector<std::size_t>& roots : fans)
        most = std::max(most, roots.size());
    return most;
}

} // namespace

// Two layers raised to the ground at one place are one vertex; the sliver between them goes.
TEST(MeshRepairTest, WeldsCoincidentVerticesAndDropsWhatCollapses)
{
    Mesh mesh = meshOf({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}},
                       {{{0, 1, 2}}, {{3, 4, 2}}, {{1, 3, 4}}});
    weldCoincidentVertices(mesh);
    ASSERT_EQ(mesh.vertexList.size(), 4u);
    ASSERT_EQ(mesh.triangleList.size(), 2u);
    EXPECT_EQ(mesh.triangleKindList.size(), 2u);
    const MeshQuality quality = measureMeshQuality(mesh, 0.0);
    EXPECT_EQ(quality.zeroAreaFaces, 0u);
    EXPECT_EQ(quality.misorientedEdges, 0u);
    // The two triangles now share their diagonal.
    EXPECT_EQ(quality.openEdges, 4u);
}

// A roof square standing without walls: every side gets a wall to the ground, wound to match.
TEST(MeshRepairTest, ClosesARaisedBoundaryDownToTheGround)
{
    Mesh mesh = meshOf({{0, 0, 3}, {1, 0, 3}, {1, 1, 3}, {0, 1, 3}}, {{{0, 1, 2}}, {{0, 2, 3}}});
    ASSERT_EQ(measureMeshQuality(mesh, 0.0).openEdges, 4u);
    closeRaisedBoundaries(mesh, 0.0, 1e-5);
    const MeshQuality quality = measureMeshQuality(mesh, 0.0);
    EXPECT_EQ(quality.openEdges, 0u);
    EXPECT_EQ(quality.nonManifoldEdges, 0u);
    EXPECT_EQ(quality.misorientedEdges, 0u);
    EXPECT_EQ(quality.wallCount, 8u);
    EXPECT_EQ(mesh.vertexList.size(), 8u); // one foot under each corner, shared by two walls
    for (std::size_t i = 4; i < mesh.vertexList.size(); ++i)
        EXPECT_EQ(mesh.vertexList[i].z, 0.0);
}

// A slope that reaches the ground needs a wall only where its edge stands above it, and a wall's
// upright side needs none.
TEST(MeshRepairTest, LeavesGroundEdgesAndUprightEdgesOpen)
{
    Mesh mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 2}}, {{{0, 1, 2}}});
    closeRaisedBoundaries(mesh, 0.0, 1e-5);
    EXPECT_EQ(measureMeshQuality(mesh, 0.0).openEdges, 0u);
    EXPECT_EQ(mesh.triangleList.size(), 3u); // one triangle under each raised edge

    Mesh wall = meshOf({{0, 0, 0}, {1, 0, 0}, {1, 0, 2}}, {{{0, 1, 2}}});
    closeRaisedBoundaries(wall, 0.0, 1e-5);
    EXPECT_EQ(wall.triangleList.size(), 2u); // the sloping edge only
}

// Two wall sheets crossing along one upright edge (an X seen from above): four triangles on the
// edge. Neighbours around the edge wound opposite ways pair up, and each pair keeps its own
// copy of the edge's ends.
TEST(MeshRepairTest, SplitsCrossingSheetsAtANonManifoldEdge)
{
    // The edge from (0, 0, 0) to (0, 0, 1); sheet one runs along x, sheet two along y.
    Mesh mesh = meshOf({{0, 0, 0}, {0, 0, 1}, {1, 0, 0.5}, {-1, 0, 0.5}, {0, 1, 0.5}, {0, -1, 0.5}},
                       {{{0, 1, 2}}, {{1, 0, 3}}, {{0, 1, 4}}, {{1, 0, 5}}});
    const MeshQuality before = measureMeshQuality(mesh, -10.0);
    ASSERT_EQ(before.nonManifoldEdges, 1u);
    separateNonManifoldFans(mesh);
    const MeshQuality after = measureMeshQuality(mesh, -10.0);
    EXPECT_EQ(after.nonManifoldEdges, 0u);
    EXPECT_EQ(after.misorientedEdges, 0u);
    EXPECT_EQ(after.openEdges, 8u); // the outer edges of the four triangles
    EXPECT_EQ(mesh.vertexList.size(), 8u);
    EXPECT_EQ(mesh.triangleList.size(), 4u);
}

// A wall down to the ground and a raised edge beside it from its top: the new wall stands on the
// wall's own ground vertex, so that the two walls share the upright side between them. A second
// foot at the same place would leave that side open twice.
TEST(MeshRepairTest, AFootUnderAWallTopIsTheWallsGroundVertex)
{
    // Wall (0,0)-(1,0) from 0 to 2; the surface triangle beside it meets the ground at (0, 1).
    Mesh mesh = meshOf({{0, 0, 2}, {0, 0, 0}, {1, 0, 0}, {1, 0, 2}, {0, 1, 0}},
                       {{{0, 1, 2}}, {{0, 2, 3}}, {{0, 3, 4}}});
    ASSERT_GT(measureMeshQuality(mesh, 0.0).openEdges, 0u);
    closeRaisedBoundaries(mesh, 0.0, 1e-5);
    const MeshQuality quality = measureMeshQuality(mesh, 0.0);
    EXPECT_EQ(quality.openEdges, 0u);
    EXPECT_EQ(quality.misorientedEdges, 0u);
    EXPECT_EQ(mesh.vertexList.size(), 5u); // no vertex added: both feet were there
}

// A raised grid of 45,000 triangles, numbered in a scrambled order and with a two-sided fin on
// every seventh diagonal (an edge of four triangles): large enough for the edge sort to run in
// blocks on the threads, which must give the mesh of one thread.
TEST(MeshRepairTest, ALargeMeshIsMendedAlikeOnEveryThreadCount)
{
    constexpr int kSide = 151; // points a side
    std::vector<std::int32_t> number(kSide * kSide);
    for (std::size_t i = 0; i < number.size(); ++i)
        number[i] = static_cast<std::int32_t>(i);
    std::uint64_t state = 12345;
    for (std::size_t i = number.size() - 1; i > 0; --i)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::swap(number[i], number[(state >> 33) % (i + 1)]);
    }
    std::vector<Vector3> vertices(number.size());
    for (int x = 0; x < kSide; ++x)
        for (int y = 0; y < kSide; ++y)
            vertices[static_cast<std::size_t>(number[x * kSide + y])] = {double(x), double(y), 2.0};
    std::vector<Triangle> triangles;
    for (int x = 0; x + 1 < kSide; ++x)
        for (int y = 0; y + 1 < kSide; ++y)
        {
            const std::int32_t a = number[x * kSide + y];
            const std::int32_t b = number[(x + 1) * kSide + y];
            const std::int32_t c = number[(x + 1) * kSide + y + 1];
            const std::int32_t d = number[x * kSide + y + 1];
            triangles.push_back({{a, b, c}});
            triangles.push_back({{a, c, d}});
            if ((x + y) % 7 == 0)
            {
                const auto top = static_cast<std::int32_t>(vertices.size());
                vertices.push_back({x + 0.5, y + 0.5, 3.0});
                triangles.push_back({{a, c, top}});
                triangles.push_back({{c, a, top}});
            }
        }
    const Mesh start = meshOf(vertices, triangles);
    ASSERT_GT(measureMeshQuality(start, 0.0).nonManifoldEdges, 1000u);

    auto mended = [&](int threads)
    {
        setThreadLimit(threads);
        Mesh mesh = start;
        closeRaisedBoundaries(mesh, 0.0, 1e-5);
        separateNonManifoldFans(mesh);
        setThreadLimit(0);
        return mesh;
    };
    const Mesh one = mended(1);
    // Every vertex keeps one fan, and the fins' copies leave no edge open.
    EXPECT_EQ(mostFansAtAVertex(one), 1u);
    const MeshQuality quality = measureMeshQuality(one, 0.0);
    EXPECT_EQ(quality.openEdges, 0u);
    EXPECT_EQ(quality.nonManifoldEdges, 0u);
    EXPECT_EQ(quality.misorientedEdges, 0u);
    EXPECT_EQ(quality.wallCount, 8u * (kSide - 1));
    for (const int threads : {2, 4, 16})
    {
        const Mesh many = mended(threads);
        EXPECT_TRUE(many.vertexList == one.vertexList) << threads << " threads";
        ASSERT_EQ(many.triangleList.size(), one.triangleList.size()) << threads << " threads";
        for (std::size_t i = 0; i < one.triangleList.size(); ++i)
            ASSERT_TRUE(std::equal(one.triangleList[i].v, one.triangleList[i].v + 3,
                                   many.triangleList[i].v))
                << "triangle " << i << ", " << threads << " threads";
    }
}

// A flat grid of 45,000 triangles with a copy of every fifth (its corners turned, wound the same
// way) and a copy wound the other way of every ninth of the rest: large enough for the faces'
// keys to be made in blocks on the threads. The copies wound alike go, each pair wound opposite
// ways goes whole, and every thread count leaves the same faces in the same order.
TEST(MeshRepairTest, DuplicateFacesOfALargeMeshGoAlikeOnEveryThreadCount)
{
    constexpr int kSide = 151; // points a side
    std::vector<Vector3> vertices;
    for (int x = 0; x < kSide; ++x)
        for (int y = 0; y < kSide; ++y)
            vertices.push_back({double(x), double(y), 2.0});
    std::vector<Triangle> grid;
    for (int x = 0; x + 1 < kSide; ++x)
        for (int y = 0; y + 1 < kSide; ++y)
        {
            const std::int32_t a = x * kSide + y;
            const std::int32_t b = (x + 1) * kSide + y;
            const std::int32_t c = (x + 1) * kSide + y + 1;
            const std::int32_t d = x * kSide + y + 1;
            grid.push_back({{a, b, c}});
            grid.push_back({{a, c, d}});
        }
    std::vector<Triangle> triangles = grid;
    std::size_t cancelled = 0;
    for (std::size_t i = 0; i < grid.size(); ++i)
    {
        const Triangle& t = grid[i];
        if (i % 5 == 0)
            triangles.push_back({{t.v[1], t.v[2], t.v[0]}});
        else if (i % 9 == 0)
        {
            triangles.push_back({{t.v[0], t.v[2], t.v[1]}});
            ++cancelled;
        }
    }
    const Mesh start = meshOf(vertices, triangles);
    auto mended = [&](int threads)
    {
        setThreadLimit(threads);
        Mesh mesh = start;
        removeDuplicateFaces(mesh);
        setThreadLimit(0);
        return mesh;
    };
    const Mesh one = mended(1);
    ASSERT_EQ(one.triangleList.size(), grid.size() - cancelled);
    for (const int threads : {2, 4, 16})
    {
        const Mesh many = mended(threads);
        ASSERT_EQ(many.triangleList.size(), one.triangleList.size()) << threads << " threads";
        for (std::size_t i = 0; i < one.triangleList.size(); ++i)
            ASSERT_TRUE(std::equal(one.triangleList[i].v, one.triangleList[i].v + 3,
                                   many.triangleList[i].v))
                << "triangle " << i << ", " << threads << " threads";
    }
}
