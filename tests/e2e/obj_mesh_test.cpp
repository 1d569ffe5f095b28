// The OBJ helpers of the end-to-end tests (support/scene_files), on small hand-made meshes.

#include "support/reference.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// A unit square roof at height 1 over ground 0: two counter-clockwise triangles, and one wall
// quad (two triangles) under its side x = 0, facing -x.
ObjMesh squareWithWall()
{
    return parseObj("#\n"
                    "v 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                    "v 0 0 0\nv 0 1 0\n"
                    "f 1 2 3\nf 1 3 4\n"
                    "f 1 4 6\nf 6 5 1\n");
}

} // namespace

TEST(ObjMeshTest, ParsesVerticesAndTurnsFaceIndicesZeroBased)
{
    const ObjMesh mesh = parseObj("#\nv 1.5 -2 3.25\nv 0 0 0\nv 1 0 0\nf 1 2 3\nf 3 2 1 4\n");
    ASSERT_EQ(mesh.vertices.size(), 3U);
    EXPECT_EQ(mesh.vertices[0], (Vector3{1.5, -2.0, 3.25}));
    ASSERT_EQ(mesh.triangles.size(), 1U);
    EXPECT_EQ(mesh.triangles[0], (ObjTriangle{0, 1, 2}));
    ASSERT_EQ(mesh.quads.size(), 1U);
    EXPECT_EQ(mesh.quads[0], (std::array<int, 4>{2, 1, 0, 3}));
    EXPECT_FALSE(hasValidIndices(mesh, {0, 1, 3}));
    EXPECT_FALSE(hasValidIndices(mesh, {-1, 1, 2}));
}

TEST(ObjMeshTest, RefusesLinesItDoesNotKnow)
{
    for (const char* text : {"vn 0 0 1\n", "v 1 2\n", "f 1 2\n", "f 1/1 2/2 3/3\n", "g roof\n"})
    {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseObj(text), std::runtime_error);
    }
}

TEST(ObjMeshTest, TellsWallsFromSurfaceTrianglesAndMeasuresThem)
{
    const ObjMesh mesh = squareWithWall();
    struct Case
    {
        std::size_t face;
        bool wall;
        double areaFromAbove;
    };
    for (const Case c :
         {Case{0, false, 0.5}, Case{1, false, 0.5}, Case{2, true, 0.0}, Case{3, true, 0.0}})
    {
        SCOPED_TRACE(c.face);
        const ObjTriangle& t = mesh.triangles[c.face];
        EXPECT_EQ(isWall(mesh, t), c.wall);
        EXPECT_DOUBLE_EQ(signedAreaFromAbove(mesh, t), c.areaFromAbove);
        EXPECT_DOUBLE_EQ(faceArea(mesh, t), 0.5);
    }
    // The wall faces away from the square.
    EXPECT_LT(faceNormal(mesh, mesh.triangles[2]).x, 0.0);
    // Reversed, a roof triangle runs clockwise.
    EXPECT_DOUBLE_EQ(signedAreaFromAbove(mesh, {0, 2, 1}), -0.5);
}

TEST(ObjMeshTest, FindsDegenerateFacesAndGroundContact)
{
    ObjMesh mesh = squareWithWall();
    mesh.vertices.push_back({2, 0, 1}); // on the line through vertices 0 and 1
    EXPECT_TRUE(isDegenerate(mesh, {0, 0, 1}));
    EXPECT_TRUE(isDegenerate(mesh, {0, 1, 6}));
    EXPECT_FALSE(isDegenerate(mesh, {0, 1, 2}));
    // A second layer at the height of vertex 2: a wall without area, yet no degenerate face.
    mesh.vertices.push_back({1, 1, 1});
    EXPECT_FALSE(isDegenerate(mesh, {1, 2, 7}));
    EXPECT_TRUE(touchesGround(mesh, {0, 3, 5}, 0.0));
    EXPECT_FALSE(touchesGround(mesh, {0, 1, 2}, 0.0));
    EXPECT_TRUE(isOnGround({0, 0, 9.999995}, 10.0));
    EXPECT_FALSE(isOnGround({0, 0, 9.99998}, 10.0));
}

TEST(ObjMeshTest, UnmatchedEdgesFindOpenAndMisorientedSeams)
{
    const ObjMesh mesh = squareWithWall();
    // Open: three sides of the roof and the two upright sides of the wall. The roof's diagonal
    // and the roof-wall seam are matched; the wall's foot lies on the ground and is left out.
    const std::vector<std::array<int, 2>> expected = {{0, 1}, {1, 2}, {2, 3}, {3, 5}, {4, 0}};
    EXPECT_EQ(unmatchedEdges(mesh, 0.0), expected);
    ObjMesh flipped = mesh;
    std::swap(flipped.triangles[1][1], flipped.triangles[1][2]);
    EXPECT_GT(unmatchedEdges(flipped, 0.0).size(), expected.size());
}

// The helpers agree with meshes written by an independent implementation: those are closed,
// consistently oriented and free of ground triangles.
TEST(ObjMeshTest, ReferenceMeshesHaveTheCheckedProperties)
{
    const std::filesystem::path root = referenceRoot();
    for (const std::string& name : referenceScenes())
    {
        SCOPED_TRACE(name);
        const SceneFile scene = readSceneFile(root / name / (name + ".xyzn"));
        ASSERT_TRUE(scene.hasGround);
        const ObjMesh mesh = readObj(root / name / "expected.obj");
        double counterClockwise = 0.0;
        double clockwise = 0.0;
        for (const ObjTriangle& t : mesh.triangles)
        {
            ASSERT_TRUE(hasValidIndices(mesh, t));
            EXPECT_FALSE(isDegenerate(mesh, t));
            if (isWall(mesh, t))
                continue;
            EXPECT_FALSE(touchesGround(mesh, t, scene.groundHeight));
            const double area = signedAreaFromAbove(mesh, t);
            (area > 0.0 ? counterClockwise : clockwise) += std::fabs(area);
        }
        EXPECT_LE(clockwise, 0.02 * counterClockwise);
        EXPECT_TRUE(unmatchedEdges(mesh, scene.groundHeight).empty());
    }
}
