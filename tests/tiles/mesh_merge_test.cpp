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
