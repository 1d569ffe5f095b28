// The defect counts of the quality tool, each on a mesh that has just that defect.
#include "repair/mesh_quality.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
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

TEST(MeshQualityTest, CountsWhatAClientMergingByPositionFinds)
{
    // Each mesh keeps its faces apart by vertex index (no defect by index), and shows one defect
    // once its vertices are merged by position.
    struct Case
    {
        std::string name;
        std::vector<Vector3> vertices;
        std::vector<Triangle> triangles;
        MergedDefects expected; // the counts compared below
    };
    MergedDefects twoSheets;
    twoSheets.mergedVertices = 1;
    twoSheets.nonManifoldVertices = 1;
    MergedDefects threeOnAnEdge;
    threeOnAnEdge.mergedVertices = 2;
    threeOnAnEdge.nonManifoldEdges = 1;
    threeOnAnEdge.repeatedHalfEdges = 1;
    MergedDefects duplicate;
    duplicate.mergedVertices = 3;
    duplicate.duplicateFaces = 1;
    MergedDefects crossing;
    crossing.crossingPairs = 1;
    MergedDefects flipped;
    flipped.mergedVertices = 2;
    flipped.misorientedEdges = 1;
    flipped.repeatedHalfEdges = 1;
    const std::vector<Case> cases = {
        // Two roof triangles meeting at one corner, each with its own copy of it.
        {"two sheets at a vertex",
         {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {0, 0, 2}, {-1, 0, 2}, {0, -1, 2}},
         {{{0, 1, 2}}, {{3, 4, 5}}},
         twoSheets},
        // Two roofs and a wall on one edge, the second roof and the wall with their own copies
        // of its ends.
        {"three faces on an edge",
         {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {0, 0, 2}, {1, 0, 2}, {0, 0, 0}, {0, -1, 2}},
         {{{0, 1, 2}}, {{4, 3, 6}}, {{3, 4, 5}}},
         threeOnAnEdge},
        // The same face twice, once wound the other way, on copies of its corners.
        {"a duplicate face",
         {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {0, 0, 2}, {1, 0, 2}, {0, 1, 2}},
         {{{0, 1, 2}}, {{3, 5, 4}}},
         duplicate},
        // An upright triangle through a roof triangle.
        {"two crossing faces",
         {{0, 0, 1}, {2, 0, 1}, {0, 2, 1}, {0, 0.5, 0}, {1, 0.5, 0}, {0.5, 0.5, 2}},
         {{{0, 1, 2}}, {{3, 4, 5}}},
         crossing},
        // An upright triangle standing on a roof triangle, a side on it: touching only.
        {"touching faces",
         {{0, 0, 1}, {2, 0, 1}, {0, 2, 1}, {0.2, 0.5, 1}, {0.8, 0.5, 1}, {0.5, 0.5, 2}},
         {{{0, 1, 2}}, {{3, 4, 5}}},
         {}},
        // Two roof triangles on copies of their diagonal, one wound the wrong way.
        {"a flipped neighbour",
         {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}, {0, 0, 2}, {1, 1, 2}},
         {{{0, 1, 2}}, {{4, 3, 5}}},
         flipped},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        mesh.vertexList = c.vertices;
        mesh.triangleList = c.triangles;
        const MeshQuality q = measureMeshQuality(mesh, 0.0);
        EXPECT_EQ(q.nonManifoldEdges, 0u);
        EXPECT_EQ(q.misorientedEdges, 0u);
        const MergedDefects& m = q.merged;
        EXPECT_EQ(m.mergedVertices, c.expected.mergedVertices);
        EXPECT_EQ(m.nonManifoldEdges, c.expected.nonManifoldEdges);
        EXPECT_EQ(m.nonManifoldVertices, c.expected.nonManifoldVertices);
        EXPECT_EQ(m.misorientedEdges, c.expected.misorientedEdges);
        EXPECT_EQ(m.repeatedHalfEdges, c.expected.repeatedHalfEdges);
        EXPECT_EQ(m.duplicateFaces, c.expected.duplicateFaces);
        EXPECT_EQ(m.crossingPairs, c.expected.crossingPairs);
        // Nothing here is closer than a millimetre without being at one place.
        EXPECT_EQ(q.nearby.mergedVertices, m.mergedVertices);
        EXPECT_EQ(q.nearby.crossingPairs, m.crossingPairs);
    }
}

TEST(MeshQualityTest, AClientMergingByDistanceJoinsVerticesWithinAMillimetre)
{
    // Two roof triangles whose shared corner is 0.5 mm apart in the second: apart by position,
    // one corner within a millimetre; the third 2 mm away stays apart.
    Mesh mesh;
    mesh.vertexList = {{0, 0, 2},  {1, 0, 2},     {0, 1, 2},      {0.0005, 0, 2}, {-1, 0, 2},
                       {0, -1, 2}, {0.002, 0, 2}, {0.002, -1, 2}, {1, -1, 2}};
    mesh.triangleList = {{{0, 1, 2}}, {{3, 4, 5}}, {{6, 7, 8}}};
    const MeshQuality q = measureMeshQuality(mesh, 0.0);
    EXPECT_EQ(q.merged.mergedVertices, 0u);
    EXPECT_EQ(q.merged.nonManifoldVertices, 0u);
    EXPECT_EQ(q.nearby.mergedVertices, 1u);
    EXPECT_EQ(q.nearby.nonManifoldVertices, 1u);
}

TEST(MeshQualityTest, RaisedPointsWithoutARoof)
{
    // A roof over [0, 10] x [0, 10] at z 2: a point on it, one 3 m over it (a roof far below), and
    // one beside it with nothing over or under it.
    Mesh mesh;
    mesh.vertexList = {{0, 0, 2}, {10, 0, 2}, {10, 10, 2}, {0, 10, 2}};
    mesh.triangleList = {{{0, 1, 2}}, {{0, 2, 3}}};
    const std::vector<Vector3> points = {{5, 5, 2.1}, {5, 5, 5}, {12, 5, 2}, {12, 5, 0}};
    MeshQuality quality;
    measureRaisedDistance(quality, mesh, points, 0.0);
    EXPECT_EQ(quality.raisedPoints, 3u);
    EXPECT_EQ(quality.rooflessPoints, 1u);
    EXPECT_EQ(quality.lowRoofPoints, 1u);
}

// What the roofless count takes for covered: a face that is not upright over or under the point,
// its sides and corners included (a point under a roof's edge, under the diagonal two roof faces
// share, or at the foot of the wall under that edge is covered); an upright wall alone covers
// nothing, and points exactly at the ground height are not raised points at all.
TEST(MeshQualityTest, RooflessCountsByTheFacesOverOrUnderEachPoint)
{
    // A roof over [0, 10] x [0, 10] at z 2 with its diagonal from (0, 0) to (10, 10), the wall
    // under its side x 10, and a wall alone at x 12.
    Mesh mesh;
    mesh.vertexList = {{0, 0, 2},   {10, 0, 2}, {10, 10, 2}, {0, 10, 2}, {10, 0, 0},
                       {10, 10, 0}, {12, 0, 0}, {12, 10, 0}, {12, 0, 2}};
    mesh.triangleList = {{{0, 1, 2}}, {{0, 2, 3}}, {{1, 4, 5}}, {{1, 5, 2}}, {{6, 7, 8}}};
    struct Case
    {
        const char* what;
        Vector3 point;
        std::size_t raised;
        std::size_t roofless;
    };
    for (const Case& c : {
             Case{"inside the roof", {3, 7, 2.05}, 1, 0},
             Case{"under the shared diagonal", {5, 5, 1.9}, 1, 0},
             Case{"under the roof's side", {10, 5, 2}, 1, 0},
             Case{"under a corner of the roof", {10, 10, 2}, 1, 0},
             Case{"at the foot of the wall under the side", {10, 5, 0.6}, 1, 0},
             Case{"just outside the roof's side", {10.001, 5, 2}, 1, 1},
             Case{"at a wall without a roof", {12, 5, 1}, 1, 1},
             Case{"on the ground", {20, 5, 0}, 0, 0},
             Case{"a hair above the ground", {20, 5, 1e-9}, 1, 1},
         })
    {
        SCOPED_TRACE(c.what);
        MeshQuality quality;
        const std::vector<Vector3> points{c.point};
        measureRaisedDistance(quality, mesh, points, 0.0);
        EXPECT_EQ(quality.raisedPoints, c.raised);
        EXPECT_EQ(quality.rooflessPoints, c.roofless);
    }
}

// The bottom of a terrain solid faces down by design: a face labelled Base is no fold, while the
// same face under any other label is one.
TEST(MeshQualityTest, BaseFacesAreNoFolds)
{
    Mesh mesh;
    mesh.vertexList = {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}};
    mesh.triangleList = {{{0, 1, 2}}, {{0, 3, 2}}}; // the second clockwise from above
    struct Case
    {
        FaceLabel second;
        std::size_t folded;
    };
    for (const Case& c : {Case{FaceLabel::Base, 0}, Case{FaceLabel::Roof, 1},
                          Case{FaceLabel::Terrain, 1}, Case{FaceLabel::Side, 1}})
    {
        Mesh labelled = mesh;
        labelled.faceLabelList = {FaceLabel::Roof, c.second};
        EXPECT_EQ(measureMeshQuality(labelled, 0.0).foldedFaces, c.folded)
            << faceLabelName(c.second);
    }
}
