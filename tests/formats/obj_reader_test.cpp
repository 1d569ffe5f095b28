#include "formats/obj_reader.hpp"
#include "io/errors.hpp"

#include "cloud/point_cloud.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

// The reader takes what the OBJ writer writes and names the line of anything else.
TEST(ObjReaderTest, ReadsObjAndNamesBadLines)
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
TEST(ObjReaderTest, ReadingKeepsNegativeZero)
{
    TemporaryDirectory dir;
    const auto path = dir.path / "m.obj";
    std::ofstream(path) << "v 1 2 -0.00000000\nv 0 0 0\nv 1 1 1\nf 1 2 3\n";
    EXPECT_TRUE(std::signbit(readObjMesh(path).vertexList[0].z));
}

// The groups of a terrain OBJ label its triangles; an OBJ with a triangle outside any group keeps
// no labels, and a group of another name is refused.
TEST(ObjReaderTest, GroupsLabelTheTriangles)
{
    TemporaryDirectory dir;
    const std::string vertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    struct Case
    {
        std::string text;
        std::vector<FaceLabel> labels;
        long badLine;
    };
    const std::vector<Case> cases = {
        {vertices + "g terrain\nf 1 2 3\ng side\nf 1 3 2\nf 2 1 3\n",
         {FaceLabel::Terrain, FaceLabel::Side, FaceLabel::Side},
         0},
        {vertices + "f 1 2 3\ng roof\nf 1 3 2\n", {}, 0},
        {vertices + "g roof\nf 1 2 3\ng garden\nf 1 3 2\n", {}, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto path = dir.path / "g.obj";
        std::ofstream(path) << c.text;
        try
        {
            const Mesh mesh = readObjMesh(path);
            EXPECT_EQ(c.badLine, 0);
            EXPECT_EQ(mesh.faceLabelList, c.labels);
        }
        catch (const InputError& error)
        {
            EXPECT_EQ(error.line, c.badLine);
        }
    }
}
