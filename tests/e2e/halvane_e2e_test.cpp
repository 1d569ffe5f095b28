// End-to-end tests: the real scene generator writes small scenes, the real halvane binary meshes
// them, and the OBJ files are checked by their geometric properties. The generator's own
// behaviour is tested first, since every end-to-end case depends on it.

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

// ---- generator helpers ----

// Runs the generator with `args` and reads back what it wrote.
SceneFile generate(const std::vector<std::string>& args)
{
    const TemporaryDirectory dir;
    return readSceneFile(writeScene(dir.path, "scene", args));
}

std::string generateBytes(const std::vector<std::string>& args)
{
    const TemporaryDirectory dir;
    return readFileBytes(writeScene(dir.path, "scene", args));
}

std::vector<std::string> withArgs(std::vector<std::string> args,
                                  const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// x0 <= x < x1, y0 <= y < y1 in the scene's frame.
struct Rect
{
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

bool inside(const Rect& r, const Vector3& p)
{
    return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1;
}

// Closer than `margin` to a side of the rectangle (inside or outside it).
bool nearBorder(const Rect& r, const Vector3& p, double margin)
{
    const Rect grown{r.x0 - margin, r.y0 - margin, r.x1 + margin, r.y1 + margin};
    const Rect shrunk{r.x0 + margin, r.y0 + margin, r.x1 - margin, r.y1 - margin};
    return inside(grown, p) && !inside(shrunk, p);
}

bool isGroundPoint(const SceneFile& scene, std::size_t i)
{
    return scene.points[i].z == scene.groundHeight;
}

std::size_t roofPointCount(const SceneFile& scene)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < scene.points.size(); ++i)
        count += isGroundPoint(scene, i) ? 0 : 1;
    return count;
}

constexpr const char* kAllScenes[] = {"ground",    "box",     "gable", "hip",   "shed", "lshape",
                                      "courtyard", "stepped", "tall",  "mixed", "block"};

} // namespace

// ---- the scene generator ----

// Every test run writes its scenes afresh, so the bytes must depend on the options alone.
TEST(SceneGeneratorTest, SameOptionsGiveTheSameBytesAndAnotherSeedDiffers)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--scene", "box"},
        {"--scene", "block", "--count", "5", "--height-noise", "0.03", "--normal-noise", "0.03",
         "--rotate", "17"},
    };
    for (const std::vector<std::string>& args : cases)
    {
        SCOPED_TRACE(args[1]);
        const std::string first = generateBytes(withArgs(args, {"--seed", "5"}));
        EXPECT_EQ(first, generateBytes(withArgs(args, {"--seed", "5"})));
        EXPECT_NE(first, generateBytes(withArgs(args, {"--seed", "6"})));
    }
}

// The tool tells ground from roof by comparing heights with the header's value exactly, so every
// ground point must read back as exactly that value, and the ground line must come first.
TEST(SceneGeneratorTest, GroundPointsLieExactlyAtTheGroundHeight)
{
    for (const char* ground : {"0", "10", "12.5", "-3.25", "0.1", "1e2"})
    {
        SCOPED_TRACE(ground);
        const std::string text = generateBytes({"--scene", "mixed", "--ground", ground, "--seed",
                                                "3", "--rotate", "10", "--height-noise", "0.05"});
        EXPECT_EQ(text.rfind("# ground ", 0), 0U);
        const SceneFile scene = parseSceneFile(text);
        ASSERT_TRUE(scene.hasGround);
        EXPECT_EQ(scene.groundHeight, std::strtod(ground, nullptr));
        std::size_t groundPoints = 0;
        for (std::size_t i = 0; i < scene.points.size(); ++i)
        {
            if (isGroundPoint(scene, i))
            {
                ++groundPoints;
                const Vector3& n = scene.normals[i];
                EXPECT_TRUE(n.x == 0.0 && n.y == 0.0 && n.z == 1.0) << "ground point " << i;
            }
            else
            {
                EXPECT_GT(scene.points[i].z, scene.groundHeight + 2.0) << "roof point " << i;
            }
        }
        EXPECT_GT(groundPoints, 0U);
        EXPECT_GT(roofPointCount(scene), 0U);
    }
}

TEST(SceneGeneratorTest, RoofNormalsAreUnitAndPointUpInEveryScene)
{
    for (const std::string name : kAllScenes)
    {
        SCOPED_TRACE(name);
        const SceneFile scene = generate({"--scene", name, "--ground", "2", "--rotate", "25",
                                          "--normal-noise", "0.05", "--height-noise", "0.02"});
        ASSERT_FALSE(scene.points.empty());
        for (std::size_t i = 0; i < scene.normals.size(); ++i)
        {
            const Vector3& n = scene.normals[i];
            // Six decimals per component leave the length within about 1e-6 of one.
            EXPECT_NEAR(length(n), 1.0, 1e-5) << "point " << i;
            EXPECT_GT(n.z, 0.0) << "point " << i;
        }
        if (name == "ground")
            EXPECT_EQ(roofPointCount(scene), 0U);
        else
            EXPECT_GT(roofPointCount(scene), 0U);
    }
}

// A point is a roof point exactly where a footprint covers it: no ground under roofs, no roof
// points over the court of the ring building.
TEST(SceneGeneratorTest, RoofPointsCoverTheFootprintsAndGroundPointsTheRest)
{
    struct Case
    {
        std::string scene;
        std::vector<Rect> footprint;
        std::vector<Rect> openCourts;
        double roofHeight; // above the ground
    };
    const std::vector<Case> cases = {
        {"box", {{7.5, 6.5, 17.5, 14.5}}, {}, 6.0},
        {"courtyard", {{6.5, 6.5, 24.5, 22.5}}, {{12.5, 11.5, 18.5, 17.5}}, 8.0},
        {"lshape", {{6.5, 5.5, 20.5, 11.5}, {6.5, 11.5, 12.5, 19.5}}, {}, 6.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scene);
        const SceneFile scene = generate({"--scene", c.scene, "--ground", "12.5", "--seed", "4"});
        for (std::size_t i = 0; i < scene.points.size(); ++i)
        {
            const Vector3& p = scene.points[i];
            const auto near = [&](const Rect& r) { return nearBorder(r, p, 1e-5); };
            if (std::any_of(c.footprint.begin(), c.footprint.end(), near) ||
                std::any_of(c.openCourts.begin(), c.openCourts.end(), near))
                continue; // written with six decimals, a point this close may cross the side
            const auto covers = [&](const Rect& r) { return inside(r, p); };
            const bool covered = std::any_of(c.footprint.begin(), c.footprint.end(), covers) &&
                                 std::none_of(c.openCourts.begin(), c.openCourts.end(), covers);
            if (covered)
                EXPECT_EQ(p.z, 12.5 + c.roofHeight) << "point " << i << " at " << p.x << " " << p.y;
            else
                EXPECT_TRUE(isGroundPoint(scene, i))
                    << "point " << i << " at " << p.x << " " << p.y;
        }
    }
}

// Noise is drawn per lattice site and per channel, so it moves roof heights and normals and
// nothing else: the same seed keeps every position and every ground point.
TEST(SceneGeneratorTest, NoiseMovesOnlyRoofHeightsAndNormalsWithinItsBounds)
{
    const SceneFile clean = generate({"--scene", "box", "--ground", "12.5", "--seed", "7"});
    const SceneFile noisy = generate({"--scene", "box", "--ground", "12.5", "--seed", "7",
                                      "--height-noise", "0.05", "--normal-noise", "0.04"});
    ASSERT_EQ(clean.points.size(), noisy.points.size());
    bool heightMoved = false;
    bool normalMoved = false;
    for (std::size_t i = 0; i < clean.points.size(); ++i)
    {
        const Vector3& p = noisy.points[i];
        EXPECT_EQ(p.x, clean.points[i].x);
        EXPECT_EQ(p.y, clean.points[i].y);
        if (isGroundPoint(clean, i))
        {
            EXPECT_EQ(p.z, clean.points[i].z) << "point " << i;
            continue;
        }
        EXPECT_NEAR(p.z, 18.5, 0.05 + 1e-6) << "point " << i;
        EXPECT_LE(std::fabs(noisy.normals[i].x), 0.04 + 1e-6) << "point " << i;
        EXPECT_LE(std::fabs(noisy.normals[i].y), 0.04 + 1e-6) << "point " << i;
        heightMoved = heightMoved || p.z != 18.5;
        normalMoved = normalMoved || noisy.normals[i].z != 1.0;
    }
    EXPECT_TRUE(heightMoved);
    EXPECT_TRUE(normalMoved);
}

TEST(SceneGeneratorTest, SpacingSetsThePointDensity)
{
    // The box scene's ground is 24 x 20.
    for (const double spacing : {0.3, 0.5, 0.25})
    {
        SCOPED_TRACE(spacing);
        const SceneFile scene = generate({"--scene", "box", "--spacing", std::to_string(spacing)});
        const double expected = 24.0 * 20.0 / (spacing * spacing);
        EXPECT_NEAR(static_cast<double>(scene.points.size()), expected, 0.02 * expected);
        // One jittered sample per lattice site: the jitter moves a point by at most 30% of a step
        // either way, so neighbouring points stay 40% of a step apart along at least one axis.
        std::vector<Vector3> sorted = scene.points;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Vector3& a, const Vector3& b) { return a.x < b.x; });
        for (std::size_t i = 0; i < sorted.size(); ++i)
            for (std::size_t j = i + 1;
                 j < sorted.size() && sorted[j].x - sorted[i].x < 0.35 * spacing; ++j)
                EXPECT_GE(std::fabs(sorted[j].y - sorted[i].y), 0.35 * spacing)
                    << sorted[i].x << " " << sorted[i].y;
    }
}

// A quarter turn of the 24 x 20 box scene, box [7.5, 17.5] x [6.5, 14.5], gives a 20 x 24
// scene whose box covers [5.5, 13.5] x [7.5, 17.5].
TEST(SceneGeneratorTest, RotationTurnsTheSceneAboutItsCentre)
{
    const SceneFile straight = generate({"--scene", "box", "--seed", "8"});
    const SceneFile turned = generate({"--scene", "box", "--seed", "8", "--rotate", "90"});
    const Rect turnedBox{5.5, 7.5, 13.5, 17.5};
    for (std::size_t i = 0; i < turned.points.size(); ++i)
    {
        const Vector3& p = turned.points[i];
        EXPECT_TRUE(p.x >= 0.0 && p.x <= 20.0 && p.y >= 0.0 && p.y <= 24.0) << p.x << " " << p.y;
        if (!isGroundPoint(turned, i))
        {
            EXPECT_TRUE(inside(Rect{5.5 - 1e-5, 7.5 - 1e-5, 13.5 + 1e-5, 17.5 + 1e-5}, p))
                << p.x << " " << p.y;
        }
        else if (!nearBorder(turnedBox, p, 1e-5))
        {
            EXPECT_FALSE(inside(turnedBox, p)) << p.x << " " << p.y;
        }
    }
    const double roofStraight = static_cast<double>(roofPointCount(straight));
    EXPECT_NEAR(static_cast<double>(roofPointCount(turned)), roofStraight, 0.03 * roofStraight);
}

TEST(SceneGeneratorTest, BlockSizeFollowsThePointTargetOrTheBuildingCount)
{
    const SceneFile target = generate({"--scene", "block", "--points", "50000"});
    EXPECT_GT(target.points.size(), 35000U);
    EXPECT_LT(target.points.size(), 70000U);

    const SceneFile counted = generate({"--scene", "block", "--count", "3"});
    const bool saysThree = std::any_of(counted.comments.begin(), counted.comments.end(),
                                       [](const std::string& line)
                                       { return line.find("buildings 3,") != std::string::npos; });
    EXPECT_TRUE(saysThree);
    EXPECT_GT(roofPointCount(counted), 3U * 400U); // three buildings of at least 6 x 6
}

TEST(SceneGeneratorTest, WritesTheSameSceneToStandardOutput)
{
    const TemporaryDirectory dir;
    const std::vector<std::string> args = {"--scene", "hip", "--seed", "3", "--rotate", "5"};
    const std::string written = readFileBytes(writeScene(dir.path, "hip", args));
    const ProcessResult printed = runProgram(HALVANE_SCENE_BINARY, args, dir.path);
    EXPECT_EQ(printed.exitStatus, 0);
    EXPECT_EQ(printed.standardOutput, written);
    EXPECT_EQ(printed.standardError, "");
}

TEST(SceneGeneratorTest, BadFlagsPrintTheUsageAndExitWithTwo)
{
    const TemporaryDirectory dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus", "1"},
        {"--scene", "nowhere"},
        {"--spacing", "-1"},
        {"--spacing", "abc"},
        {"--spacing"},
        {"--count", "3"},
        {"--seed", "-4"},
        {"--height-noise", "-0.1"},
        {"--rotate", "1e"},
        {"box"},
        {"--scene", "block", "--points", "0"},
    };
    for (const std::vector<std::string>& args : cases)
    {
        SCOPED_TRACE(args.front());
        const ProcessResult result = runProgram(HALVANE_SCENE_BINARY, args, dir.path);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.standardError.rfind("usage: halvane_scene", 0), 0U)
            << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
    }
}

// ---- end to end ----

namespace
{

// A band of world heights where roof vertices may lie, with the distance they may stray from it.
struct RoofBand
{
    double low = 0.0;
    double high = 0.0;
    double tolerance = 0.0;
};

// Flat roofs without noise: a vertex solves its layer's planes, all at the roof height, in
// single precision relative to the lower bounds corner, so it lands within a few 1e-6.
constexpr double kFlat = 1e-3;
// Sloped roofs: a grid point takes the mean height of the roof points nearest to it, off the
// roof plane by about the slope times the point spacing; vertices next to the eaves lie a few
// tenths outside the footprint, on the roof plane carried outward.
constexpr double kSloped = 0.5;
// Noisy flat roofs: heights within 0.02, and normals tilted by up to 0.02 move a plane's height
// by that tilt times the distance from the sample to the vertex of a merged cell.
constexpr double kNoisyFlat = 0.3;

struct SceneCase
{
    std::string name;
    std::vector<std::string> args; // generator flags
    double ground = 0.0;
    std::vector<RoofBand> roofs; // empty: not checked
    double footprintArea = 0.0;  // area that the roofs cover seen from above; 0: not checked
};

std::vector<SceneCase> sceneCases()
{
    return {
        {"box",
         {"--scene", "box", "--ground", "12.5", "--seed", "2"},
         12.5,
         {{18.5, 18.5, kFlat}},
         80.0},
        {"box_rotated",
         {"--scene", "box", "--ground", "0", "--rotate", "20", "--seed", "3"},
         0.0,
         {{6.0, 6.0, kFlat}},
         80.0},
        {"gable_noisy",
         {"--scene", "gable", "--ground", "4.5", "--height-noise", "0.02", "--normal-noise", "0.03",
          "--rotate", "30", "--seed", "4"},
         4.5,
         {{9.5, 12.0, kSloped}},
         168.0},
        {"hip",
         {"--scene", "hip", "--ground", "12.5", "--seed", "5"},
         12.5,
         {{17.5, 19.5, kSloped}},
         140.0},
        {"shed",
         {"--scene", "shed", "--ground", "0", "--seed", "6"},
         0.0,
         {{4.0, 6.0, kSloped}},
         80.0},
        {"lshape_rotated",
         {"--scene", "lshape", "--ground", "12.5", "--rotate", "30", "--seed", "7"},
         12.5,
         {{18.5, 18.5, kFlat}},
         132.0},
        {"courtyard_noisy",
         {"--scene", "courtyard", "--ground", "2", "--height-noise", "0.02", "--normal-noise",
          "0.02", "--seed", "8"},
         2.0,
         {{10.0, 10.0, kNoisyFlat}},
         252.0},
        {"stepped",
         {"--scene", "stepped", "--ground", "12.5", "--seed", "9"},
         12.5,
         {{21.5, 21.5, kFlat}, {17.5, 17.5, kFlat}},
         160.0},
        {"tall",
         {"--scene", "tall", "--ground", "0", "--seed", "10"},
         0.0,
         {{24.0, 24.0, kFlat}, {4.0, 4.0, kFlat}},
         132.0},
        {"mixed",
         {"--scene", "mixed", "--ground", "12.5", "--seed", "11"},
         12.5,
         {{17.5, 17.5, kFlat},
          {16.5, 18.5, kSloped},
          {18.5, 20.25, kSloped},
          {19.5, 19.5, kFlat},
          {22.5, 22.5, kFlat},
          {18.5, 18.5, kFlat},
          {28.5, 28.5, kFlat},
          {15.5, 15.5, kFlat}},
         455.0},
        {"block",
         {"--scene", "block", "--count", "4", "--seed", "12", "--height-noise", "0.02",
          "--normal-noise", "0.02"},
         0.0,
         {},
         0.0},
    };
}

struct MeshedScene
{
    SceneCase scene;
    bool meshRead = false;
    std::string problem; // why there is no mesh
    ObjMesh mesh;
};

struct MeshedScenes
{
    TemporaryDirectory dir;
    ProcessResult run;
    std::vector<MeshedScene> scenes;
};

void meshScenes(MeshedScenes& result)
{
    for (const SceneCase& c : sceneCases())
    {
        MeshedScene scene;
        scene.scene = c;
        try
        {
            writeScene(result.dir.path, c.name, c.args);
        }
        catch (const std::exception& error)
        {
            scene.problem = error.what();
        }
        result.scenes.push_back(scene);
    }
    result.run = runHalvane({result.dir.prefix()}, result.dir.path);
    for (MeshedScene& scene : result.scenes)
    {
        if (!scene.problem.empty())
            continue;
        const std::filesystem::path obj = result.dir.path / (scene.scene.name + ".obj");
        if (!std::filesystem::exists(obj))
        {
            scene.problem =
                "no OBJ written (exit status " + std::to_string(result.run.exitStatus) + ")";
            continue;
        }
        try
        {
            scene.mesh = readObj(obj);
            scene.meshRead = true;
        }
        catch (const std::exception& error)
        {
            scene.problem = error.what();
        }
    }
}

// Every case of sceneCases() generated into one folder and meshed by one run of the tool, which
// every property test then reads. The folder is removed when the test program ends.
const MeshedScenes& meshedScenes()
{
    static MeshedScenes meshed;
    static const bool done = (meshScenes(meshed), true);
    (void)done;
    return meshed;
}

const MeshedScene& meshedScene(const std::string& name)
{
    for (const MeshedScene& scene : meshedScenes().scenes)
        if (scene.scene.name == name)
            return scene;
    throw std::runtime_error("no scene case " + name);
}

// The meshes whose properties can be checked; a missing mesh is reported as a failure.
std::vector<const MeshedScene*> readableMeshes()
{
    std::vector<const MeshedScene*> meshes;
    for (const MeshedScene& scene : meshedScenes().scenes)
    {
        if (scene.meshRead)
            meshes.push_back(&scene);
        else
            ADD_FAILURE() << scene.scene.name << ": " << scene.problem;
    }
    return meshes;
}

bool withinBand(const RoofBand& band, double z)
{
    return z >= band.low - band.tolerance && z <= band.high + band.tolerance;
}

Vector3 centroid(const ObjMesh& mesh, const ObjTriangle& t)
{
    return (mesh.vertices[t[0]] + mesh.vertices[t[1]] + mesh.vertices[t[2]]) * (1.0 / 3.0);
}

} // namespace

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
    constexpr double ground = 12.5;
    constexpr double roof = 18.5;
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
                EXPECT_NEAR(v.z, roof, kFlat) << text;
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
            onGround += isOnGround(mesh.vertices[index], ground) ? 1 : 0;
            onRoof += std::fabs(mesh.vertices[index].z - roof) < kFlat ? 1 : 0;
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
    const std::vector<std::array<int, 2>> open = unmatchedEdges(mesh, ground);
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

// ---- the OBJ helpers themselves, on small hand-made meshes ----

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
    SKIP_WITHOUT_SHARED_FOLDER(root, "reference scenes");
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
