// The defect counts of the quality tool, each on a mesh that has just that defect.
#include "repair/mesh_quality.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(MeshQualityTest, CountsEachDefectClass)
{
    // A unit roof square at z 2 (two triangles facing up) is the base of every case.
    const std::vector<Vector3> square = {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}};
    Mesh mesh;
    mesh.vertexList = square;
    mesh.triangleList = {{{0, 1, 2}}, {{0, 2, 3}}};
    MeshQuality plain = measureMeshQuality(mesh, 0.0);
    EXPECT_EQ(plain.foldedFaces, 0u);
    EXPECT_EQ(plain.openEdges, 4u);
    EXPECT_DOUBLE_EQ(plain.openEdgeLength, 4.0);
    EXPECT_DOUBLE_EQ(plain.highestOpenEdge, 2.0);
    EXPECT_EQ(plain.nonManifoldEdges, 0u);

    Mesh folded = mesh;
    folded.triangleList[1] = {{0, 3, 2}}; // clockwise from above
    const MeshQuality f = measureMeshQuality(folded, 0.0);
    EXPECT_EQ(f.foldedFaces, 1u);
    EXPECT_DOUBLE_EQ(f.foldedArea, 0.5);
    EXPECT_EQ(f.misorientedEdges, 1u); // the diagonal, run the same way by both

    Mesh flat = mesh;
    flat.vertexList.push_back({0.5, 0.5, 2});
    flat.triangleList.push_back({{0, 2, 4}}); // on the diagonal: no area
    flat.vertexList.push_back({2, 2, -0.5});  // half a metre below the ground
    const MeshQuality z = measureMeshQuality(flat, 0.0);
    EXPECT_EQ(z.zeroAreaFaces, 1u);
    EXPECT_EQ(z.verticesBelowGround, 1u);
    EXPECT_DOUBLE_EQ(z.deepestBelowGround, 0.5);
    EXPECT_EQ(z.nonManifoldEdges, 1u); // the diagonal now has three triangles

    // Edges on the ground (within a centimetre) are the mesh's natural border, not open seams.
    Mesh low = mesh;
    for (Vector3& v : low.vertexList)
        v.z = 0.005;
    EXPECT_EQ(measureMeshQuality(low, 0.0).openEdges, 0u);
}

TEST(MeshQualityTest, RaisedPointsDistanceToTheNearestTriangle)
{
    Mesh mesh;
    mesh.vertexList = {{0, 0, 2}, {10, 0, 2}, {10, 10, 2}, {0, 10, 2}, {0, 0, 0}, {10, 0, 0}};
    mesh.triangleList = {{{0, 1, 2}}, {{0, 2, 3}}, {{4, 5, 1}}, {{4, 1, 0}}}; // roof, south wall
    // Above the roof, beside the wall (outside the roof's prism), beyond a corner, on the ground.
    const std::vector<Vector3> points = {{5, 5, 2.5}, {5, -1, 1}, {-3, -4, 2}, {5, 5, 0}};
    MeshQuality quality;
    measureRaisedDistance(quality, mesh, points, 0.0);
    EXPECT_EQ(quality.raisedPoints, 3u);
    EXPECT_NEAR(quality.raisedMax, 5.0, 1e-12);
    EXPECT_NEAR(quality.raisedRms, std::sqrt((0.25 + 1.0 + 25.0) / 3.0), 1e-12);
    EXPECT_NEAR(pointTriangleDistance({1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {2, 2, 2}), 0.0, 1e-12);
}
