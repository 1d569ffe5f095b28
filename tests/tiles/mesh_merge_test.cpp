#include "io/errors.hpp"
#include "tiles/mesh_merge.hpp"

#include "cloud/point_cloud.hpp"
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

// The reader takes what the OBJ writer writes and names the line of anything else.
TEST(MeshMergeTest, ReadsObjAndNamesBadLines)
{
    TemporaryDirectory dir;
    struct Case
    {
        const char* text;
        long badLine; // 0 when the text is read
    };
    for (const Case c :
         {Case{"#\nv 1.5 2 3\nv 0 0 0\nv 1 1 1\nf 1 2 3\n", 0}, Case{"v 1 2 3\nf 1 2 4\n", 2},
          Case{"v 1 2\n", 1}, Case{"v 1 2 3\nvn 0 0 1\n", 2}})
    {
        SCOPED_TRACE(c.text);
        const auto path = dir.path / "m.obj";
        std::ofstream(path) << c.text;
        try
        {
            const Mesh mesh = readObjMesh(path);
            EXPECT_EQ(c.badLine, 0);
            EXPECT_EQ(mesh.vertexList[0].x, 1.5);
            EXPECT_EQ(mesh.triangleList.size(), 1u);
        }
        catch (const InputError& error)
        {
            EXPECT_EQ(error.line, c.badLine);
            EXPECT_EQ(error.file, path.string());
        }
    }
}

// A vertex at -0 stays at -0 (its bits), so that a merged mesh writes what its tiles wrote.
TEST(MeshMergeTest, ReadingKeepsNegativeZero)
{
    TemporaryDirectory dir;
    const auto path = dir.path / "m.obj";
    std::ofstream(path) << "v 1 2 -0.00000000\nv 0 0 0\nv 1 1 1\nf 1 2 3\n";
    EXPECT_TRUE(std::signbit(readObjMesh(path).vertexList[0].z));
}
