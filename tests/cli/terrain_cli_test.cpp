// Terrain mode through the real binary on a generated hillside LAS: the buildings stand on the
// sloped ground at their heights, the terrain follows the true ground (a pond without points
// filled), the top view has no hole, the faces come in labelled groups, --repair closes the solid;
// an xyzn input is refused and the run goes on; the flat run warns and keeps its groups out.
#include "formats/las_test_file.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

constexpr double kWidth = 120.0;
constexpr double kDepth = 80.0;

// 12 % along x, a wave across it: at most about 20 % steep.
double trueGround(double x, double y)
{
    return 200.0 + 0.12 * x + 2.0 * std::sin(x / 25.0) * std::cos(y / 30.0);
}

struct Box
{
    double x0, y0, x1, y1;
    double height; // of the flat roof above the ground at the box's centre
    double roof() const { return trueGround(0.5 * (x0 + x1), 0.5 * (y0 + y1)) + height; }
};

const std::array<Box, 3> kBoxes = {Box{10, 10, 25, 25, 8.0}, Box{50, 45, 62, 60, 3.0},
                                   Box{90, 15, 108, 30, 12.0}};

// x, y inside [x0, x1) x [y0, y1) grown by `margin`.
bool inside(double x, double y, double x0, double y0, double x1, double y1, double margin)
{
    return x >= x0 - margin && x < x1 + margin && y >= y0 - margin && y < y1 + margin;
}

// The pond (no points at all) and the tree stand (class 5, left out).
constexpr std::array<double, 4> kPond = {60.0, 5.0, 90.0, 35.0};
constexpr std::array<double, 4> kTrees = {15.0, 45.0, 35.0, 70.0};

fs::path writeHillside(const fs::path& dir)
{
    LasTestFile las;
    las.scale[0] = las.scale[1] = las.scale[2] = 0.001;
    for (int i = 0; i < static_cast<int>(2 * kWidth); ++i)
        for (int j = 0; j < static_cast<int>(2 * kDepth); ++j)
        {
            const double x = 0.25 + 0.5 * i + 0.05 * ((i * 7 + j * 3) % 5 - 2);
            const double y = 0.25 + 0.5 * j + 0.05 * ((i * 3 + j * 5) % 5 - 2);
            const Box* box = nullptr;
            for (const Box& b : kBoxes)
                if (inside(x, y, b.x0, b.y0, b.x1, b.y1, 0.0))
                    box = &b;
            if (box)
                las.points.push_back({{x, y, box->roof()}, 6});
            else if (inside(x, y, kTrees[0], kTrees[1], kTrees[2], kTrees[3], 0.0))
                las.points.push_back({{x, y, trueGround(x, y) + 4.0 + (i + j) % 5}, 5});
            else if (!inside(x, y, kPond[0], kPond[1], kPond[2], kPond[3], 0.0))
                las.points.push_back({{x, y, trueGround(x, y)}, 2});
        }
    writeLasFile(dir / "hill.las", las);
    return dir / "hill.las";
}

double cross2(const Vector3& a, const Vector3& b, const Vector3& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether a triangle of `mesh` in one of `labels` covers (x, y) seen from above.
bool coveredFromAbove(const ObjMesh& mesh, double x, double y,
                      const std::vector<std::size_t>& faces)
{
    const Vector3 p{x, y, 0.0};
    for (const std::size_t f : faces)
    {
        const ObjTriangle& t = mesh.triangles[f];
        const Vector3& a = mesh.vertices[static_cast<std::size_t>(t[0])];
        const Vector3& b = mesh.vertices[static_cast<std::size_t>(t[1])];
        const Vector3& c = mesh.vertices[static_cast<std::size_t>(t[2])];
        const double d1 = cross2(a, b, p);
        const double d2 = cross2(b, c, p);
        const double d3 = cross2(c, a, p);
        const bool negative = d1 < -1e-12 || d2 < -1e-12 || d3 < -1e-12;
        const bool positive = d1 > 1e-12 || d2 > 1e-12 || d3 > 1e-12;
        if (!(negative && positive))
            return true;
    }
    return false;
}

} // namespace

TEST(TerrainCliTest, BuildingsStandOnTheTerrainWithoutHoles)
{
    TemporaryDirectory dir;
    writeHillside(dir.path);
    ProcessResult run = runHalvane({"hill.las", "--terrain", "-o", "terrain.obj"}, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_FALSE(contains(run.standardError, "warning")) << run.standardError;
    const ObjMesh mesh = readObj(dir.path / "terrain.obj", true);
    EXPECT_EQ(mesh.groups, (std::vector<std::string>{"terrain", "roof", "wall", "side", "base"}));
    ASSERT_EQ(mesh.triangleGroups.size(), mesh.triangles.size());

    // Every box has its roof, within 0.15 m, and nothing else stands in for one.
    std::vector<std::size_t> upward;
    std::map<int, int> roofVertices;
    double squaredError = 0.0;
    int terrainVertices = 0;
    for (std::size_t f = 0; f < mesh.triangles.size(); ++f)
    {
        const std::string& group = mesh.triangleGroups[f];
        if (group == "terrain" || group == "roof")
            upward.push_back(f);
        for (const int v : mesh.triangles[f])
        {
            const Vector3& p = mesh.vertices[static_cast<std::size_t>(v)];
            if (group == "roof")
            {
                int found = -1;
                for (std::size_t b = 0; b < kBoxes.size(); ++b)
                    if (inside(p.x, p.y, kBoxes[b].x0, kBoxes[b].y0, kBoxes[b].x1, kBoxes[b].y1,
                               1.0))
                        found = static_cast<int>(b);
                ASSERT_GE(found, 0) << "a roof away from the boxes at " << p.x << ", " << p.y;
                EXPECT_NEAR(p.z, kBoxes[static_cast<std::size_t>(found)].roof(), 0.15);
                ++roofVertices[found];
            }
            bool nearBox = false;
            for (const Box& b : kBoxes)
                nearBox = nearBox || inside(p.x, p.y, b.x0, b.y0, b.x1, b.y1, 2.0);
            const bool border = p.x < 1.0 || p.y < 1.0 || p.x > kWidth - 1.0 || p.y > kDepth - 1.0;
            if (group == "terrain" && !nearBox && !border)
            {
                squaredError += std::pow(p.z - trueGround(p.x, p.y), 2);
                ++terrainVertices;
            }
        }
    }
    EXPECT_EQ(roofVertices.size(), kBoxes.size());
    ASSERT_GT(terrainVertices, 20);
    EXPECT_LT(std::sqrt(squaredError / terrainVertices), 0.15);

    // From above every point of the scene lies under a terrain or roof face.
    for (double x = 0.5; x < kWidth - 0.5; x += 1.0)
        for (double y = 0.5; y < kDepth - 0.5; y += 1.0)
            ASSERT_TRUE(coveredFromAbove(mesh, x, y, upward)) << x << ", " << y;
}

// With --repair every terrain solid is watertight: the hillside here, the generator's hillside on
// a 30 % slope and the real scans.
TEST(TerrainCliTest, RepairedTerrainIsAClosedSolid)
{
    TemporaryDirectory dir;
    writeHillside(dir.path);
    const ProcessResult scene =
        runProgram(HALVANE_SCENE_BINARY,
                   {"--scene", "hillside", "--relief", "slope", "--slope", "0.3", "--spacing",
                    "1.0", "--format", "las", "--output", "hillside.las"},
                   dir.path);
    ASSERT_EQ(scene.exitStatus, 0) << scene.standardError;
    for (const fs::path& input :
         {dir.path / "hill.las", dir.path / "hillside.las", testData("real/las/lidarhd_small.las"),
          testData("real/laz/ahn3_cropped_2.laz")})
    {
        SCOPED_TRACE(input.filename().string());
        ProcessResult run =
            runHalvane({input.string(), "--terrain", "--repair", "-o", "solid.obj"}, dir.path);
        ASSERT_EQ(run.exitStatus, 0) << run.standardError;
        const ObjMesh mesh = readObj(dir.path / "solid.obj", true);
        ASSERT_FALSE(mesh.vertices.empty());
        // Each edge once in each direction: in exactly two faces, wound opposite ways. The volume
        // about the first vertex, which keeps the products of projected coordinates small.
        const Vector3 origin = mesh.vertices.front();
        std::map<std::pair<int, int>, int> directed;
        double volume = 0.0;
        for (const ObjTriangle& t : mesh.triangles)
        {
            for (int k = 0; k < 3; ++k)
                ++directed[{t[static_cast<std::size_t>(k)],
                            t[static_cast<std::size_t>((k + 1) % 3)]}];
            const Vector3 a = mesh.vertices[static_cast<std::size_t>(t[0])] - origin;
            const Vector3 b = mesh.vertices[static_cast<std::size_t>(t[1])] - origin;
            const Vector3 c = mesh.vertices[static_cast<std::size_t>(t[2])] - origin;
            volume += dot(a, cross(b, c)) / 6.0;
        }
        EXPECT_TRUE(mesh.quads.empty());
        for (const auto& [edge, uses] : directed)
        {
            ASSERT_EQ(uses, 1) << edge.first << " " << edge.second;
            ASSERT_EQ(directed.count({edge.second, edge.first}), 1u)
                << edge.first << " " << edge.second;
        }
        EXPECT_GT(volume, 0.0);
    }
}

TEST(TerrainCliTest, XyznIsRefusedAndTheRunGoesOn)
{
    TemporaryDirectory dir;
    writeHillside(dir.path);
    writeScene(dir.path, "box", {"--scene", "box"});
    ProcessResult run = runHalvane({"box.xyzn", "hill.las", "--terrain"}, dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(contains(run.standardError, "box.xyzn")) << run.standardError;
    EXPECT_TRUE(contains(run.standardError, "flattened ground")) << run.standardError;
    EXPECT_FALSE(fs::exists(dir.path / "box.obj"));
    EXPECT_TRUE(fs::exists(dir.path / "hill.obj"));
}

// The flat run of the hillside names --terrain, and its OBJ has no groups.
TEST(TerrainCliTest, FlatRunWarnsOfTheReliefAndWritesNoGroups)
{
    TemporaryDirectory dir;
    writeHillside(dir.path);
    ProcessResult run = runHalvane({"hill.las", "-o", "flat.obj"}, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_TRUE(contains(run.standardError, "the ground is not flat")) << run.standardError;
    EXPECT_TRUE(contains(run.standardError, "--terrain")) << run.standardError;
    EXPECT_NO_THROW(readObj(dir.path / "flat.obj"));
}

// The labels reach the PLY (a uchar per face, in label order) and the GLB (one primitive and
// material per label), and the preview is drawn.
TEST(TerrainCliTest, PlyAndGlbCarryTheLabels)
{
    TemporaryDirectory dir;
    writeHillside(dir.path);
    ProcessResult ply =
        runHalvane({"hill.las", "--terrain", "-o", "hill.ply", "--preview", "hill.png"}, dir.path);
    ASSERT_EQ(ply.exitStatus, 0) << ply.standardError;
    ProcessResult glb = runHalvane({"hill.las", "--terrain", "-o", "hill.glb"}, dir.path);
    ASSERT_EQ(glb.exitStatus, 0) << glb.standardError;
    EXPECT_TRUE(fs::exists(dir.path / "hill.png"));

    const std::string bytes = readFileBytes(dir.path / "hill.ply");
    const std::size_t headerEnd = bytes.find("end_header\n") + 11;
    const std::string header = bytes.substr(0, headerEnd);
    EXPECT_TRUE(contains(header, "property list uchar int vertex_indices\nproperty uchar label\n"))
        << header;
    EXPECT_TRUE(contains(header, "comment label 3 side\n")) << header;
    const std::size_t vertices = std::stoul(header.substr(header.find("element vertex ") + 15));
    const std::size_t faces = std::stoul(header.substr(header.find("element face ") + 13));
    ASSERT_EQ(bytes.size(), headerEnd + vertices * 24 + faces * 14);
    std::vector<int> perLabel(5, 0);
    int previous = 0;
    for (std::size_t f = 0; f < faces; ++f)
    {
        const auto label =
            static_cast<unsigned char>(bytes[headerEnd + vertices * 24 + f * 14 + 13]);
        ASSERT_LT(label, 5);
        EXPECT_GE(label, previous);
        previous = label;
        ++perLabel[label];
    }
    for (const int count : perLabel)
        EXPECT_GT(count, 0);

    const std::string glbBytes = readFileBytes(dir.path / "hill.glb");
    std::uint32_t jsonLength = 0;
    std::memcpy(&jsonLength, glbBytes.data() + 12, 4);
    const nlohmann::json gltf = nlohmann::json::parse(glbBytes.substr(20, jsonLength));
    std::vector<std::string> materials;
    for (const nlohmann::json& primitive : gltf["meshes"][0]["primitives"])
        materials.push_back(gltf["materials"][primitive["material"].get<std::size_t>()]["name"]);
    EXPECT_EQ(materials, (std::vector<std::string>{"terrain", "roof", "wall", "side", "base"}));
}

// The generator's hillside on a 30 % slope, as LAS: with --terrain each of its five buildings has
// roof faces over its footprint; flat, the box low on the slope falls below the flattened ground
// and goes, which the warning counts.
TEST(TerrainCliTest, GeneratedHillsideKeepsEveryBuilding)
{
    TemporaryDirectory dir;
    const ProcessResult scene =
        runProgram(HALVANE_SCENE_BINARY,
                   {"--scene", "hillside", "--relief", "slope", "--slope", "0.3", "--spacing",
                    "0.5", "--format", "las", "--output", "hillside.las"},
                   dir.path);
    ASSERT_EQ(scene.exitStatus, 0) << scene.standardError;
    // The footprints of the hillside's parts (tools/scene_layout.cpp).
    const std::vector<std::array<double, 4>> footprints = {{20.5, 20.5, 40.5, 40.5},
                                                           {90.5, 30.5, 110.5, 50.5},
                                                           {150.5, 60.5, 175.5, 85.5},
                                                           {60.5, 80.5, 75.5, 100.5},
                                                           {120.5, 85.5, 140.5, 103.5}};
    auto roofOver = [&](const ObjMesh& mesh, const std::array<double, 4>& f, bool grouped)
    {
        for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
        {
            if (grouped ? mesh.triangleGroups[t] != "roof" : isWall(mesh, mesh.triangles[t]))
                continue;
            for (const int v : mesh.triangles[t])
            {
                const Vector3& p = mesh.vertices[static_cast<std::size_t>(v)];
                if (inside(p.x, p.y, f[0], f[1], f[2], f[3], -0.5))
                    return true;
            }
        }
        return false;
    };
    ProcessResult terrain =
        runHalvane({"hillside.las", "--terrain", "-o", "terrain.obj"}, dir.path);
    ASSERT_EQ(terrain.exitStatus, 0) << terrain.standardError;
    const ObjMesh terrainMesh = readObj(dir.path / "terrain.obj", true);
    for (const auto& footprint : footprints)
        EXPECT_TRUE(roofOver(terrainMesh, footprint, true)) << footprint[0] << ", " << footprint[1];

    ProcessResult flat = runHalvane({"hillside.las", "-o", "flat.obj"}, dir.path);
    ASSERT_EQ(flat.exitStatus, 0) << flat.standardError;
    EXPECT_TRUE(contains(flat.standardError, "raised points lay below the flattened ground"))
        << flat.standardError;
    EXPECT_FALSE(roofOver(readObj(dir.path / "flat.obj"), footprints[0], false));
}

// The faces of an OBJ by the text of their corners, each turned to start at its least corner,
// with their groups, sorted: equal for two files with the same labelled faces however numbered.
std::vector<std::string> labelledFaceTexts(const fs::path& path)
{
    const ObjMesh mesh = readObj(path, true);
    std::vector<std::string> faces;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
    {
        std::array<std::string, 3> corners;
        for (std::size_t i = 0; i < 3; ++i)
        {
            const Vector3& p = mesh.vertices[static_cast<std::size_t>(mesh.triangles[t][i])];
            char text[96];
            std::snprintf(text, sizeof text, "%.17g %.17g %.17g", p.x, p.y, p.z);
            corners[i] = text;
        }
        std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()),
                    corners.end());
        faces.push_back(mesh.triangleGroups[t] + ": " + corners[0] + ", " + corners[1] + ", " +
                        corners[2]);
    }
    std::sort(faces.begin(), faces.end());
    return faces;
}

// Split, meshed tile by tile and merged, the hillside in terrain mode is the whole run's labelled
// solid, its base closed once over the joined tiles.
TEST(TerrainCliTest, TiledTerrainRunMergesIntoTheWholeRun)
{
    TemporaryDirectory dir;
    writeHillside(dir.path);
    const std::vector<std::string> grid = {"-s", "GridOrigin=0,0", "-s", "MaxLevel=3"};
    std::vector<std::string> split = {"-q",    "tile",      "split",         "hill.las", "-d",
                                      "tiles", "--terrain", "--tile-blocks", "2"};
    split.insert(split.end(), grid.begin(), grid.end());
    ProcessResult splitRun = runHalvane(split, dir.path);
    ASSERT_EQ(splitRun.exitStatus, 0) << splitRun.standardError;
    EXPECT_TRUE(fs::exists(dir.path / "tiles" / "terrain.txt"));
    const auto manifest = nlohmann::json::parse(readFileBytes(dir.path / "tiles" / "tiles.json"));
    const std::size_t tiles = manifest.at("tiles").size();
    ASSERT_GE(tiles, 4u);
    for (std::size_t t = 0; t < tiles; ++t)
    {
        ProcessResult mesh = runHalvane(
            {"-q", "tile", "mesh", "tiles/tiles.json", "--tile", std::to_string(t)}, dir.path);
        ASSERT_EQ(mesh.exitStatus, 0) << mesh.standardError;
    }
    ProcessResult merged =
        runHalvane({"-q", "merge", "tiles/tiles.json", "-o", "merged.obj"}, dir.path);
    ASSERT_EQ(merged.exitStatus, 0) << merged.standardError;
    std::vector<std::string> whole = {"-q", "hill.las", "--terrain", "-o", "whole.obj"};
    whole.insert(whole.end(), grid.begin(), grid.end());
    ProcessResult wholeRun = runHalvane(whole, dir.path);
    ASSERT_EQ(wholeRun.exitStatus, 0) << wholeRun.standardError;
    const std::vector<std::string> expected = labelledFaceTexts(dir.path / "whole.obj");
    const std::vector<std::string> joined = labelledFaceTexts(dir.path / "merged.obj");
    EXPECT_GT(expected.size(), 100u);
    EXPECT_EQ(joined.size(), expected.size());
    EXPECT_TRUE(joined == expected) << "the merged tiles differ from the whole run";
    const std::string text = readFileBytes(dir.path / "merged.obj");
    for (const char* group : {"g terrain\n", "g roof\n", "g wall\n", "g side\n", "g base\n"})
        EXPECT_TRUE(contains(text, group)) << group;
}

// What a terrain split cannot share among its tiles it refuses by name, and leaves no manifest:
// a second input (each has its own model), an xyzn input (no relief) and a split in parts.
TEST(TerrainCliTest, TileSplitRefusesWhatTerrainTilesCannotShare)
{
    TemporaryDirectory dir;
    writeHillside(dir.path);
    writeScene(dir.path, "box", {"--scene", "box"});
    fs::copy_file(dir.path / "hill.las", dir.path / "hill2.las");
    struct Case
    {
        std::vector<std::string> args;
        std::string named;
    };
    for (const Case& c : {
             Case{{"tile", "split", "hill.las", "hill2.las", "-d", "tiles", "--terrain"},
                  "takes one input"},
             Case{{"tile", "split", "box.xyzn", "-d", "tiles", "-s", "Ground=terrain"}, "box.xyzn"},
             Case{{"tile", "split", "hill.las", "-d", "tiles", "--terrain", "--part", "0/2", "-s",
                   "GridOrigin=0,0"},
                  "in parts"},
         })
    {
        ProcessResult run = runHalvane(c.args, dir.path);
        EXPECT_EQ(run.exitStatus, 2) << c.named;
        EXPECT_TRUE(contains(run.standardError, c.named)) << run.standardError;
        EXPECT_TRUE(contains(run.standardError, "terrain")) << run.standardError;
        EXPECT_FALSE(fs::exists(dir.path / "tiles" / "tiles.json")) << c.named;
        EXPECT_FALSE(fs::exists(dir.path / "tiles" / "terrain.txt")) << c.named;
    }
}

// A terrain tile without the split's model fails by the model's name, and its report says so;
// the other tiles are not touched.
TEST(TerrainCliTest, TileWithoutItsModelFailsByName)
{
    TemporaryDirectory dir;
    writeHillside(dir.path);
    ProcessResult split = runHalvane({"-q", "tile", "split", "hill.las", "-d", "tiles", "--terrain",
                                      "--tile-blocks", "2", "-s", "MaxLevel=3"},
                                     dir.path);
    ASSERT_EQ(split.exitStatus, 0) << split.standardError;
    fs::remove(dir.path / "tiles" / "terrain.txt");
    ProcessResult mesh =
        runHalvane({"-q", "tile", "mesh", "tiles/tiles.json", "--tile", "0"}, dir.path);
    EXPECT_EQ(mesh.exitStatus, 2);
    EXPECT_TRUE(contains(mesh.standardError, "terrain.txt")) << mesh.standardError;
    const auto manifest = nlohmann::json::parse(readFileBytes(dir.path / "tiles" / "tiles.json"));
    const std::string tile = manifest.at("tiles").at(0).at("mesh").get<std::string>();
    const std::string report = manifest.at("tiles").at(0).at("report").get<std::string>();
    EXPECT_FALSE(fs::exists(dir.path / "tiles" / tile));
    const auto written = nlohmann::json::parse(readFileBytes(dir.path / "tiles" / report));
    EXPECT_EQ(written.at("status").get<std::string>(), "failed");
    EXPECT_TRUE(contains(written.at("message").get<std::string>(), "terrain.txt"));
}
