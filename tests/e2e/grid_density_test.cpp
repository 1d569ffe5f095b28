// The density of the raised points against the grid, through the built tool: the warning for a
// grid too fine for them, GridLength=auto, and the warning of the selection by height, which
// takes trees for buildings.
#include "formats/las_test_file.hpp"
#include "support/roof_cover.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The lines of `text` that start with "warning: ".
std::vector<std::string> warningLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size())
    {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(at, end - at);
        if (line.rfind("warning: ", 0) == 0)
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// The number that follows `before` in `text`; NaN when `before` is not there.
double numberAfter(const std::string& text, const std::string& before)
{
    const std::size_t at = text.find(before);
    return at == std::string::npos ? std::nan("")
                                   : std::strtod(text.c_str() + at + before.size(), nullptr);
}

std::size_t faceCount(const ObjMesh& mesh)
{
    return mesh.triangles.size() + 2 * mesh.quads.size();
}

// The share of the scene's raised points without a roof face within 0.25 of them.
double uncovered(const fs::path& mesh, const fs::path& scene)
{
    const SceneFile points = readSceneFile(scene);
    return uncoveredShare(readObj(mesh), points.points, points.groundHeight, 0.25);
}

} // namespace

// About one raised point a cell (a generated scene 1 apart at GridLength 1): most grid points
// under the roofs find no cluster of AcceptNumber points. One warning line after the progress
// line names the density and a GridLength that suits it, and that length meshes the roofs whole
// without a warning.
TEST(GridDensityTest, SparseSceneWarnsWithItsDensityAndTheGridThatSuitsIt)
{
    TemporaryDirectory dir;
    const fs::path scene = writeScene(dir.path, "sparse", {"--scene", "block", "--spacing", "1"});
    ProcessResult run = runHalvane({"-o", "sparse.obj", "sparse.xyzn"}, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const std::vector<std::string> warnings = warningLines(run.standardError);
    ASSERT_EQ(warnings.size(), 1u) << run.standardError;
    const std::string& warning = warnings.front();
    EXPECT_TRUE(contains(run.standardError, "Processing sparse.xyzn ... done.\n" + warning + "\n"))
        << run.standardError;
    EXPECT_TRUE(contains(warning, ": the raised points are too sparse for GridLength 1 ("))
        << warning;
    EXPECT_TRUE(contains(warning, "found no cluster of AcceptNumber (4) points")) << warning;
    const double perCell = numberAfter(warning, "GridLength 1 (");
    EXPECT_GT(perCell, 0.7) << warning;
    EXPECT_LT(perCell, 1.3) << warning;
    const double suited = numberAfter(warning, "; GridLength ");
    ASSERT_GT(suited, 1.5) << warning;
    EXPECT_TRUE(contains(warning, " or more suits them (GridLength=auto chooses it)")) << warning;
    const double before = uncovered(dir.path / "sparse.obj", scene);
    EXPECT_GT(before, 0.5);

    char text[32];
    std::snprintf(text, sizeof text, "GridLength=%g", suited);
    ProcessResult coarse = runHalvane({"-o", "coarse.obj", "-s", text, "sparse.xyzn"}, dir.path);
    ASSERT_EQ(coarse.exitStatus, 0) << coarse.standardError;
    EXPECT_TRUE(warningLines(coarse.standardError).empty()) << coarse.standardError;
    EXPECT_GT(faceCount(readObj(dir.path / "coarse.obj")), 0u);
    EXPECT_LE(uncovered(dir.path / "coarse.obj", scene), 0.03);
}

// The real scan at GridLength 0.25 gives a few dozen faces instead of thousands: 0.57 raised
// points a cell. The warning names the input and GridLength 0.75; the default grid and that one
// give no warning.
TEST(GridDensityTest, TooFineAGridOnARealScanWarns)
{
    TemporaryDirectory dir;
    const std::string scan = testData("real/delft_crop.xyzn").string();
    ProcessResult fine =
        runHalvane({"-q", "-o", "fine.obj", "-s", "GridLength=0.25", scan}, dir.path);
    ASSERT_EQ(fine.exitStatus, 0) << fine.standardError;
    const std::vector<std::string> warnings = warningLines(fine.standardError);
    ASSERT_EQ(warnings.size(), 1u) << fine.standardError;
    EXPECT_EQ(
        warnings.front().rfind("warning: " + scan +
                                   ": most roofs are missing: the raised "
                                   "points are too sparse for GridLength 0.25 (0.573 per cell, "
                                   "9.17 per square unit): ",
                               0),
        0u)
        << warnings.front();
    EXPECT_TRUE(contains(warnings.front(), "; GridLength 0.75 or more suits them"))
        << warnings.front();
    EXPECT_LT(faceCount(readObj(dir.path / "fine.obj")), 200u);

    for (const std::vector<std::string>& settings :
         {std::vector<std::string>{}, std::vector<std::string>{"-s", "GridLength=0.75"}})
    {
        std::vector<std::string> args = {"-q", "-o", "whole.obj", scan};
        args.insert(args.end(), settings.begin(), settings.end());
        ProcessResult whole = runHalvane(args, dir.path);
        ASSERT_EQ(whole.exitStatus, 0) << whole.standardError;
        EXPECT_EQ(whole.standardError, "") << whole.standardError;
        EXPECT_GT(faceCount(readObj(dir.path / "whole.obj")), 5000u);
    }
}

// GridLength=auto chooses each input's length from its own raised points: 0.75 for the real scan
// (9.2 points per square metre), 1.1 for a scene of 4. -v and the report name it, the roofs come
// out whole, and the OBJ is that of the length given by hand.
TEST(GridDensityTest, AutoGridLengthIsChosenPerInputAndReported)
{
    TemporaryDirectory dir;
    fs::copy_file(testData("real/delft_crop.xyzn"), dir.path / "crop.xyzn");
    writeScene(dir.path, "block", {"--scene", "block", "--spacing", "0.5"});
    ProcessResult run = runHalvane({"-v", "-s", "GridLength=auto", "-d", "auto", "--report",
                                    "run.json", "crop.xyzn", "block.xyzn"},
                                   dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_TRUE(warningLines(run.standardError).empty()) << run.standardError;
    const nlohmann::json report = nlohmann::json::parse(readFileBytes(dir.path / "run.json"));
    EXPECT_EQ(report["settings"]["GridLength"], "auto");
    struct Case
    {
        const char* name;
        double gridLength;
        const char* density;
    };
    const Case cases[] = {{"crop", 0.75, "9.17"}, {"block", 1.1, "3.98"}};
    for (std::size_t i = 0; i < 2; ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const nlohmann::json& input = report["inputs"][i];
        ASSERT_TRUE(input["grid_length"].is_number()) << input.dump(1);
        EXPECT_DOUBLE_EQ(input["grid_length"].get<double>(), c.gridLength);
        char line[128];
        std::snprintf(line, sizeof line,
                      ", GridLength %g (auto: %s raised points per square unit)\n", c.gridLength,
                      c.density);
        EXPECT_TRUE(contains(run.standardError, line)) << run.standardError;
        const fs::path mesh = dir.path / "auto" / (std::string(c.name) + ".obj");
        EXPECT_GT(faceCount(readObj(mesh)), 0u);
        EXPECT_LE(uncovered(mesh, dir.path / (std::string(c.name) + ".xyzn")), 0.03);

        char setting[32];
        std::snprintf(setting, sizeof setting, "GridLength=%g", c.gridLength);
        ProcessResult given = runHalvane(
            {"-q", "-s", setting, "-o", "given.obj", std::string(c.name) + ".xyzn"}, dir.path);
        ASSERT_EQ(given.exitStatus, 0) << given.standardError;
        EXPECT_EQ(readFileBytes(dir.path / "given.obj"), readFileBytes(mesh));
    }
}

// The tiles of a split must share one grid, and auto would choose one per tile: refused, with
// nothing written.
TEST(GridDensityTest, TileSplitRefusesAutoGridLength)
{
    TemporaryDirectory dir;
    writeScene(dir.path, "block", {"--scene", "block"});
    ProcessResult run = runHalvane(
        {"-q", "tile", "split", "block.xyzn", "-d", "tiles", "-s", "GridLength=auto"}, dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(contains(run.standardError, "GridLength=auto")) << run.standardError;
    EXPECT_TRUE(contains(run.standardError, "give GridLength a number")) << run.standardError;
    EXPECT_FALSE(fs::exists(dir.path / "tiles" / "tiles.json"));
}

// A LAS file whose points carry no ground or building class, and an xyz file without classes,
// are split by height: a warning says that trees become buildings, even under -q. A LAS file of
// ground and building classes gets none.
TEST(GridDensityTest, HeightFallbackWarnsThatTreesAreMeshedAsBuildings)
{
    TemporaryDirectory dir;
    const SceneFile scene =
        readSceneFile(writeScene(dir.path, "box", {"--scene", "box", "--spacing", "0.5"}));
    LasTestFile unclassified;
    LasTestFile classified;
    std::string xyz;
    for (const Vector3& p : scene.points)
    {
        unclassified.points.push_back({p, 1});
        classified.points.push_back(
            {p, static_cast<std::uint8_t>(p.z == scene.groundHeight ? 2 : 6)});
        xyz += std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
    }
    writeLasFile(dir.path / "unclassified.las", unclassified);
    writeLasFile(dir.path / "classified.las", classified);
    std::ofstream(dir.path / "plain.xyz", std::ios::binary) << xyz;

    struct Case
    {
        const char* input;
        const char* warning; // empty: none
    };
    for (const Case c :
         {Case{"unclassified.las",
               "warning: unclassified.las: no point is of GroundClasses (2) or BuildingClasses "
               "(6), so ground and raised points were told apart by height alone: trees and "
               "whatever else stands above the ground are meshed as buildings"},
          Case{"plain.xyz", "warning: plain.xyz: the points carry no classes, so ground and raised "
                            "points were told apart by height alone: trees and whatever else "
                            "stands above the ground are meshed as buildings"},
          Case{"classified.las", ""}})
    {
        SCOPED_TRACE(c.input);
        ProcessResult run = runHalvane({"-q", "-o", "out.obj", c.input}, dir.path);
        ASSERT_EQ(run.exitStatus, 0) << run.standardError;
        const std::vector<std::string> warnings = warningLines(run.standardError);
        if (std::string(c.warning).empty())
            EXPECT_TRUE(warnings.empty()) << run.standardError;
        else
            EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << run.standardError;
        EXPECT_GT(faceCount(readObj(dir.path / "out.obj")), 0u);
    }
}
