#include "tiles/mesh_merge.hpp"

#include "cloud/point_cloud.hpp"
#include "formats/obj_reader.hpp"
#include "io/errors.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

// Two parts sharing an edge: its two vertices are welded, a vertex one bit away is not.
TEST(MeshMergeTest, WeldsOnlyTheVeryPosition)
{
    Mesh left;
    left.vertexList = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    left.triangleList = {Triangle{{0, 1, 2}}};
    Mesh right;
    right.vertexList = {{1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {std::nextafter(1.0, 2.0), 0, 1}};
    right.triangleList = {Triangle{{0, 1, 2}}, Triangle{{3, 1, 2}}};
    MeshMerge merge;
    appendWelded(merge, left);
    appendWelded(merge, right);
    ASSERT_EQ(merge.mesh.vertexList.size(), 5u);
    ASSERT_EQ(merge.mesh.triangleList.size(), 3u);
    EXPECT_EQ(merge.mesh.triangleList[1].v[0], 1);
    EXPECT_EQ(merge.mesh.triangleList[1].v[2], 2);
    EXPECT_EQ(merge.mesh.triangleList[2].v[0], 4);
}

// Vertices no face uses go; the faces keep their corners.
TEST(MeshMergeTest, DropsUnusedVerticesKeepingTheFaces)
{
    Mesh mesh;
    mesh.vertexList = {{9, 9, 9}, {0, 0, 0}, {8, 8, 8}, {1, 0, 0}, {0, 1, 0}};
    mesh.triangleList = {Triangle{{1, 3, 4}}};
    dropUnusedVertices(mesh);
    ASSERT_EQ(mesh.vertexList.size(), 3u);
    EXPECT_EQ(mesh.vertexList[mesh.triangleList[0].v[0]].x, 0.0);
    EXPECT_EQ(mesh.vertexList[mesh.triangleList[0].v[1]].x, 1.0);
    EXPECT_EQ(mesh.vertexList[mesh.triangleList[0].v[2]].y, 1.0);
}

// The mends after a merge depend on the order of the faces: two listings of the same triangles
// (vertices in another order, triangles in another order and started at another corner) become
// one mesh, the windings kept.
TEST(MeshMergeTest, SortByPositionGivesOneMeshForAnyListing)
{
    Mesh first;
    first.vertexList = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 0}};
    first.triangleList = {{{0, 1, 2}}, {{0, 2, 3}}, {{1, 0, 4}}};
    first.triangleKindList = {TriangleKind::Surface, TriangleKind::Surface, TriangleKind::Wall};
    Mesh second;
    second.vertexList = {{0, 0, 0}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}};
    second.triangleList = {{{4, 0, 3}}, {{1, 4, 2}}, {{2, 4, 3}}};
    second.triangleKindList = {TriangleKind::Wall, TriangleKind::Surface, TriangleKind::Surface};
    sortByPosition(first);
    sortByPosition(second);
    ASSERT_EQ(first.vertexList.size(), second.vertexList.size());
    for (std::size_t v = 0; v < first.vertexList.size(); ++v)
        EXPECT_TRUE(first.vertexList[v] == second.vertexList[v]) << v;
    ASSERT_EQ(first.triangleList.size(), 3u);
    for (std::size_t t = 0; t < 3; ++t)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(first.triangleList[t].v[c], second.triangleList[t].v[c]) << t;
        EXPECT_EQ(first.triangleKindList[t], second.triangleKindList[t]) << t;
    }
    // The vertices by x, then y, then z; each triangle from its least vertex.
    EXPECT_TRUE((first.vertexList[0] == Vector3{0, 0, 0}));
    EXPECT_EQ(first.triangleList[0].v[0], 0);
}

// Terrain tiles bring a label for every face: the merge keeps them beside their faces while every
// part has them, and drops them once a part has none; the sort carries them with their faces.
TEST(MeshMergeTest, LabelsFollowTheirFaces)
{
    Mesh roof;
    roof.vertexList = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
    roof.triangleList = {Triangle{{0, 1, 2}}};
    roof.faceLabelList = {FaceLabel::Roof};
    Mesh ground;
    ground.vertexList = {{-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 1, 2}};
    ground.triangleList = {Triangle{{0, 1, 2}}, Triangle{{1, 3, 2}}};
    ground.faceLabelList = {FaceLabel::Terrain, FaceLabel::Side};
    Mesh plain = ground;
    plain.faceLabelList.clear();
    struct Case
    {
        std::vector<const Mesh*> parts;
        std::vector<FaceLabel> labels; // after the sort
    };
    for (const Case& c : {
             Case{{&roof, &ground}, {FaceLabel::Terrain, FaceLabel::Side, FaceLabel::Roof}},
             Case{{&ground, &roof}, {FaceLabel::Terrain, FaceLabel::Side, FaceLabel::Roof}},
             Case{{&roof, &plain}, {}},
             Case{{&plain, &roof}, {}},
         })
    {
        MeshMerge merge;
        for (const Mesh* part : c.parts)
            appendWelded(merge, *part);
        sortByPosition(merge.mesh);
        EXPECT_EQ(merge.mesh.faceLabelList, c.labels);
    }
}
