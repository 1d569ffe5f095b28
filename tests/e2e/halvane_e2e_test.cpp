// End-to-end tests: the real scene generator writes small scenes, the real halvane binary meshes
// them, and the OBJ files are checked by their geometric properties. The generator's own
// behaviour is tested in scene_generator_test.cpp, the OBJ helpers in obj_mesh_test.cpp.

#include "support/reference.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/meshed_scenes.hpp"

TEST(HalvaneEndToEndTest, MeshesEveryInputOfTheFolderAndReportsOnStandardError)
{
    const MeshedScenes& meshed = meshedScenes();
    EXPECT_EQ(meshed.run.exitStatus, 0);
    EXPECT_EQ(meshed.run.standardOutput, "");
    EXPECT_EQ(meshed.run.standardError.rfind("2.5D Halvane Demo\n", 0), 0U)
        << meshed.run.standardError;
    for (const MeshedScene& scene : meshed.scenes)
    {
        SCOPED_TRACE(scene.scene.name);
        const std::string line = "Processing " + scene.scene.name + ".xyzn ... done.\n";
        EXPECT_NE(meshed.run.standardError.find(line), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(meshed.dir.path / (scene.scene.name + ".obj")));
    }
}

TEST(HalvaneEndToEndTest, EveryFaceIsATriangleOfValidIndices)
{
    for (const MeshedScene* scene : readableMeshes())
    {
        SCOPED_TRACE(scene->scene.name);
        const ObjMesh& mesh = scene->mesh;
        EXPECT_TRUE(mesh.quads.empty());
        EXPECT_FALSE(mesh.triangles.empty());
        for (const ObjTriangle& t : mesh.triangles)
            EXPECT_TRUE(hasValidIndices(mesh, t))
                << "face " << t[0] + 1 << " " << t[1] + 1 << " " << t[2] + 1 << " of "
                << mesh.vertices.size() << " vertices";
    }
}

TEST(HalvaneEndToEndTest, NoFaceIsDegenerate)
{
    for (const MeshedScene* scene : readableMeshes())
    {
        SCOPED_TRACE(scene->scene.name);
        for (const ObjTriangle& t : scene->mesh.triangles)
        {
            if (hasValidIndices(scene->mesh, t))
            {
                EXPECT_FALSE(isDegenerate(scene->mesh, t)) << describeTriangle(scene->mesh, t);
            }
        }
    }
}

// The ground is not meshed: a surface triangle with any vertex at the ground height is dropped;
// only walls come down to it.
TEST(HalvaneEndToEndTest, NoSurfaceTriangleTouchesTheGround)
{
    for (const MeshedScene* scene : readableMeshes())
    {
        SCOPED_TRACE(scene->scene.name);
        const ObjMesh& mesh = scene->mesh;
        for (const ObjTriangle& t : mesh.triangles)
        {
            if (hasValidIndices(mesh, t) && !isWall(mesh, t))
            {
                EXPECT_FALSE(touchesGround(mesh, t, scene->scene.ground))
                    << describeTriangle(mesh, t);
            }
        }
    }
}

// Every vertex lies on the ground or on one of the scene's roofs, and every roof has vertices.
TEST(HalvaneEndToEndTest, RoofVerticesLieAtTheSceneRoofHeights)
{
    for (const MeshedScene* scene : readableMeshes())
    {
        const SceneCase& c = scene->scene;
        if (c.roofs.empty())
            continue;
        SCOPED_TRACE(c.name);
        std::vector<bool> roofSeen(c.roofs.size(), false);
        for (const Vector3& v : scene->mesh.vertices)
        {
            if (isOnGround(v, c.ground))
                continue;
            bool onSomeRoof = false;
            for (std::size_t r = 0; r < c.roofs.size(); ++r)
                if (withinBand(c.roofs[r], v.z))
                {
                    onSomeRoof = true;
                    roofSeen[r] = true;
                }
            EXPECT_TRUE(onSomeRoof) << "vertex at " << v.x << " " << v.y << " " << v.z;
        }
        for (std::size_t r = 0; r < c.roofs.size(); ++r)
            EXPECT_TRUE(roofSeen[r])
                << "no vertex on the roof " << c.roofs[r].low << " to " << c.roofs[r].high;
    }
}

// A wall triangle joins two vertices of one cell's column (same x and y) to a neighbour, so it
// stands vertical; the walls of every scene come down to the ground.
TEST(HalvaneEndToEndTest, WallTrianglesAreVerticalAndReachTheGround)
{
    for (const MeshedScene* scene : readableMeshes())
    {
        SCOPED_TRACE(scene->scene.name);
        const ObjMesh& mesh = scene->mesh;
        std::size_t walls = 0;
        std::size_t groundWalls = 0;
        for (const ObjTriangle& t : mesh.triangles)
        {
            if (!hasValidIndices(mesh, t) || !isWall(mesh, t))
                continue;
            ++walls;
            groundWalls += touchesGround(mesh, t, scene->scene.ground) ? 1 : 0;
            const Vector3 normal = faceNormal(mesh, t);
            EXPECT_LE(std::fabs(normal.z), 1e-9 * length(normal)) << describeTriangle(mesh, t);
        }
        EXPECT_GT(walls, 0U);
        EXPECT_GT(groundWalls, 0U);
    }
}

// Surface triangles run counter-clockwise seen from above. The vertices of a quad sit where the
// cells' QEFs put them, so at a concave corner a quad can fold and one triangle of it turn over;
// such folds stay tiny next to the roof area.
TEST(HalvaneEndToEndTest, SurfaceTrianglesRunCounterClockwiseFromAbove)
{
    for (const MeshedScene* scene : readableMeshes())
    {
        SCOPED_TRACE(scene->scene.name);
        const ObjMesh& mesh = scene->mesh;
        double counterClockwise = 0.0;
        double clockwise = 0.0;
        for (const ObjTriangle& t : mesh.triangles)
        {
            if (!hasValidIndices(mesh, t) || isWall(mesh, t))
                continue;
            const double area = signedAreaFromAbove(mesh, t);
            (area > 0.0 ? counterClockwise : clockwise) += std::fabs(area);
        }
        EXPECT_GT(counterClockwise, 0.0);
        EXPECT_LE(clockwise, 0.02 * counterClockwise);
    }
}

// Roofs and walls meet edge to edge: every edge above the ground belongs to exactly two
// triangles that run along it in opposite directions, so the mesh is watertight and
// consistently oriented down to the ground, where the walls stop.
TEST(HalvaneEndToEndTest, MeshIsClosedAboveTheGround)
{
    for (const MeshedScene* scene : readableMeshes())
    {
        SCOPED_TRACE(scene->scene.name);
        const ObjMesh& mesh = scene->mesh;
        if (!std::all_of(mesh.triangles.begin(), mesh.triangles.end(),
                         [&](const ObjTriangle& t) { return hasValidIndices(mesh, t); }))
        {
            ADD_FAILURE() << "invalid face indices";
            continue;
        }
        const std::vector<std::array<int, 2>> open = unmatchedEdges(mesh, scene->scene.ground);
        EXPECT_TRUE(open.empty()) << open.size() << " unmatched edges, the first from "
                                  << (open.empty() ? 0 : open[0][0] + 1) << " to "
                                  << (open.empty() ? 0 : open[0][1] + 1);
    }
}

// The roofs seen from above cover the footprints. Walls stand where the line through the
// outermost roof points crosses the grid, a little inside the footprint, so the covered area
// runs slightly short.
TEST(HalvaneEndToEndTest, RoofAreaMatchesTheFootprints)
{
    for (const MeshedScene* scene : readableMeshes())
    {
        const SceneCase& c = scene->scene;
        if (c.footprintArea == 0.0)
            continue;
        SCOPED_TRACE(c.name);
        double area = 0.0;
        for (const ObjTriangle& t : scene->mesh.triangles)
            if (hasValidIndices(scene->mesh, t) && !isWall(scene->mesh, t))
                area += signedAreaFromAbove(scene->mesh, t);
        EXPECT_NEAR(area, c.footprintArea, 0.15 * c.footprintArea);
    }
}

// The box [7.5, 17.5] x [6.5, 14.5], 6 high on ground 12.5: a flat roof closed on all sides, and
// four walls facing away from the box that reach from the roof down to the ground.
TEST(HalvaneEndToEndTest, FlatBoxGivesAClosedRoofAndFourWallsReachingTheGround)
{
    const MeshedScene& box = meshedScene("box");
    ASSERT_TRUE(box.meshRead) << box.problem;
    const ObjMesh& mesh = box.mesh;
    constexpr double kGround = 12.5;
    constexpr double kRoof = 18.5;
    const Vector3 centre{12.5, 10.5, 0.0};
    double roofArea = 0.0;
    // Outward wall area per facing: -x, +x, -y, +y.
    std::array<double, 4> wallArea = {0.0, 0.0, 0.0, 0.0};
    for (const ObjTriangle& t : mesh.triangles)
    {
        ASSERT_TRUE(hasValidIndices(mesh, t));
        const std::string text = describeTriangle(mesh, t);
        if (!isWall(mesh, t))
        {
            for (int index : t)
            {
                const Vector3& v = mesh.vertices[index];
                EXPECT_NEAR(v.z, kRoof, kFlat) << text;
                EXPECT_TRUE(v.x > 6.5 && v.x < 18.5 && v.y > 5.5 && v.y < 15.5) << text;
            }
            EXPECT_GT(signedAreaFromAbove(mesh, t), 0.0) << text;
            roofArea += signedAreaFromAbove(mesh, t);
            continue;
        }
        int onGround = 0;
        int onRoof = 0;
        for (int index : t)
        {
            onGround += isOnGround(mesh.vertices[index], kGround) ? 1 : 0;
            onRoof += std::fabs(mesh.vertices[index].z - kRoof) < kFlat ? 1 : 0;
        }
        EXPECT_EQ(onGround + onRoof, 3) << text;
        EXPECT_GE(onGround, 1) << text;
        EXPECT_GE(onRoof, 1) << text;
        const Vector3 normal = faceNormal(mesh, t);
        const Vector3 outward = horizontal(centroid(mesh, t) - centre);
        EXPECT_GT(dot(normal, outward), 0.0) << "wall faces into the box: " << text;
        const double area = 0.5 * length(normal);
        const Vector3 facing = normal * (1.0 / length(normal));
        wallArea[0] += area * std::max(0.0, -facing.x);
        wallArea[1] += area * std::max(0.0, facing.x);
        wallArea[2] += area * std::max(0.0, -facing.y);
        wallArea[3] += area * std::max(0.0, facing.y);
    }
    EXPECT_NEAR(roofArea, 80.0, 0.1 * 80.0);
    const std::vector<std::array<int, 2>> open = unmatchedEdges(mesh, kGround);
    EXPECT_TRUE(open.empty()) << open.size() << " unmatched edges";
    // Sides of 8 (facing x) and 10 (facing y), 6 high.
    const std::array<double, 4> expected = {48.0, 48.0, 60.0, 60.0};
    for (std::size_t side = 0; side < 4; ++side)
    {
        SCOPED_TRACE(side);
        EXPECT_NEAR(wallArea[side], expected[side], 0.1 * expected[side]);
    }
}

// The settings come from config.ini beside the executable: a grid of half-unit cells, with the
// smaller cluster size that its sparser cells need, still gives a closed box at the roof height.
TEST(HalvaneEndToEndTest, FinerGridFromTheConfigurationKeepsTheBoxClosed)
{
    const TemporaryDirectory dir;
    writeScene(dir.path, "box", {"--scene", "box", "--ground", "12.5", "--seed", "2"});
    const ProcessResult run = runHalvaneWithConfig({dir.prefix()}, dir.path,
                                                   "[Halvane]\nGridLength=0.5\nAcceptNumber=3\n");
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    const std::filesystem::path obj = dir.path / "box.obj";
    ASSERT_TRUE(std::filesystem::exists(obj));
    const ObjMesh mesh = readObj(obj);
    ASSERT_FALSE(mesh.triangles.empty());
    double roofArea = 0.0;
    for (const ObjTriangle& t : mesh.triangles)
    {
        ASSERT_TRUE(hasValidIndices(mesh, t));
        EXPECT_FALSE(isDegenerate(mesh, t)) << describeTriangle(mesh, t);
        if (isWall(mesh, t))
            continue;
        EXPECT_FALSE(touchesGround(mesh, t, 12.5)) << describeTriangle(mesh, t);
        roofArea += signedAreaFromAbove(mesh, t);
    }
    for (const Vector3& v : mesh.vertices)
        EXPECT_TRUE(isOnGround(v, 12.5) || std::fabs(v.z - 18.5) < kFlat) << v.z;
    EXPECT_NEAR(roofArea, 80.0, 0.1 * 80.0);
    EXPECT_TRUE(unmatchedEdges(mesh, 12.5).empty());
}

// Without buildings every cell is a single ground layer that adds no vertex: only the header.
TEST(HalvaneEndToEndTest, FlatGroundGivesAnEmptyMesh)
{
    const TemporaryDirectory dir;
    writeScene(dir.path, "ground", {"--scene", "ground", "--ground", "12.5"});
    const ProcessResult run = runHalvane({dir.prefix()}, dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    const std::filesystem::path obj = dir.path / "ground.obj";
    ASSERT_TRUE(std::filesystem::exists(obj));
    EXPECT_EQ(readFileBytes(obj), "#\n");
}

TEST(HalvaneEndToEndTest, SecondRunWritesTheSameBytes)
{
    const TemporaryDirectory dir;
    writeScene(dir.path, "mixed", {"--scene", "mixed", "--ground", "12.5", "--seed", "11"});
    writeScene(dir.path, "gable",
               {"--scene", "gable", "--height-noise", "0.02", "--normal-noise", "0.03", "--rotate",
                "30", "--seed", "4"});
    ASSERT_EQ(runHalvane({dir.prefix()}, dir.path).exitStatus, 0);
    for (const char* name : {"mixed", "gable"})
    {
        SCOPED_TRACE(name);
        const std::filesystem::path obj = dir.path / (std::string(name) + ".obj");
        ASSERT_TRUE(std::filesystem::exists(obj));
        const std::string first = readFileBytes(obj);
        std::filesystem::remove(obj);
        ASSERT_EQ(runHalvane({dir.prefix()}, dir.path).exitStatus, 0);
        ASSERT_TRUE(std::filesystem::exists(obj));
        EXPECT_EQ(readFileBytes(obj), first);
        EXPECT_GT(first.size(), 2U);
    }
}
