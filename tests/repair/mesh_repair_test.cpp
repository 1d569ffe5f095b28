// The mends of a finished mesh, each on the smallest mesh that has the defect.
#include "repair/mesh_quality.hpp"
#include "repair/mesh_repair.hpp"

#include <gtest/gtest.h>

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
