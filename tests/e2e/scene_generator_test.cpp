// The scene generator's own behaviour: every end-to-end case (halvane_e2e_test.cpp) depends on the
// scenes it writes.

#include "e2e/meshed_scenes.hpp"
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
