// A tiled run in terrain mode joined and closed at its base equals the whole run of the same
// GridOrigin and MaxLevel (without GridOrigin the split's 0, 0): the same labelled triangles
// between the same vertex bits, on a generated hillside and on real scans, with tile borders
// through buildings and slopes.
#include "app/pipeline.hpp"
#include "app/run_options.hpp"
#include "app/settings.hpp"
#include "app/stage_recorder.hpp"
#include "formats/any_input.hpp"
#include "formats/xyzn_reader.hpp"
#include "mesh/terrain_base.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"
#include "tiles/mesh_merge.hpp"
#include "tiles/terrain_file.hpp"
#include "tiles/tile_split.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <string>
#include <tuple>

namespace fs = std::filesystem;

namespace
{

using Corner = std::array<std::uint64_t, 3>;
using Face = std::tuple<std::array<Corner, 3>, int>;

// The triangles by the bits of their corners, each turned to start at its least corner, with
// their labels, sorted: equal for two meshes with the same labelled faces however numbered.
std::vector<Face> labelledFaces(const Mesh& mesh)
{
    std::vector<Face> faces;
    for (std::size_t f = 0; f < mesh.triangleList.size(); ++f)
    {
        std::array<Corner, 3> corners;
        for (std::size_t i = 0; i < 3; ++i)
        {
            const Vector3& p = mesh.vertexList[static_cast<std::size_t>(mesh.triangleList[f].v[i])];
            corners[i] = {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                          std::bit_cast<std::uint64_t>(p.z)};
        }
        std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()),
                    corners.end());
        const int label =
            f < mesh.faceLabelList.size() ? static_cast<int>(mesh.faceLabelList[f]) : -1;
        faces.emplace_back(corners, label);
    }
    std::sort(faces.begin(), faces.end());
    return faces;
}

struct TerrainCase
{
    std::string name;
    fs::path input;
    int maxLevel;
    int tileBlocks;
    double gridLength = 1.0;
    bool givesOrigin = true; // else the split places the grid at 0, 0 itself
};

struct Comparison
{
    std::size_t tiles = 0;
    std::size_t faces = 0;
    std::size_t labelCounts[kFaceLabelCount] = {};
};

Comparison compareTiledTerrain(const TerrainCase& c)
{
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    Settings settings;
    settings.MaxLevel = std::to_string(c.maxLevel);
    settings.GridLength = c.gridLength;
    settings.Ground = "terrain";
    Settings wholeSettings = settings;
    wholeSettings.GridOrigin = "0,0";
    if (c.givesOrigin)
        settings = wholeSettings;
    const RunOptions runOptions = runOptionsOf(settings);
    SplitRequest request;
    request.inputs = {c.input.string()};
    request.outputDir = dir.path / "tiles";
    request.tileBlocks = c.tileBlocks;
    request.bufferBytes = 1 << 16;
    request.settings = settingValues(settings);
    std::vector<std::string> warnings;
    const TileManifest manifest = splitIntoTiles(runOptions, request, warnings);
    EXPECT_FALSE(manifest.terrain.empty());

    const RunOptions wholeOptions = runOptionsOf(wholeSettings);
    PointCloud whole;
    readAnyInput(whole, c.input.string(), wholeOptions.preparation);
    Mesh wholeMesh;
    meshPointCloud(whole, wholeOptions, wholeMesh);
    dropUnusedVertices(wholeMesh);
    EXPECT_EQ(manifest.groundHeight, whole.groundHeight);

    // Every tile as `halvane tile mesh` runs it: its input, the split's settings, the model.
    Settings shared = settings;
    for (const auto& [key, value] : manifest.settings)
        applySetting(shared, key, value);
    const RunOptions tileOptions = runOptionsOf(shared);
    const TerrainGrid model = readTerrainFile(request.outputDir / manifest.terrain);
    MeshMerge merge;
    for (const TileEntry& tile : manifest.tiles)
    {
        PointCloud cloud;
        readPointCloud(cloud, request.outputDir / tile.file);
        cloud.terrain = model;
        Mesh mesh;
        StageRecorder silent;
        meshPointCloud(cloud, tileOptions, mesh, silent, tile.owned);
        dropUnusedVertices(mesh);
        EXPECT_EQ(mesh.faceLabelList.size(), mesh.triangleList.size());
        appendWelded(merge, mesh);
    }
    closeTerrainBase(merge.mesh, manifest.groundHeight);

    const std::vector<Face> expected = labelledFaces(wholeMesh);
    const std::vector<Face> joined = labelledFaces(merge.mesh);
    EXPECT_EQ(joined.size(), expected.size());
    EXPECT_TRUE(joined == expected) << "the joined tiles differ from the whole run";
    Comparison result;
    result.tiles = manifest.tiles.size();
    result.faces = expected.size();
    for (const FaceLabel label : wholeMesh.faceLabelList)
        ++result.labelCounts[static_cast<int>(label)];
    return result;
}

} // namespace

TEST(TiledTerrainTest, TilesJoinToTheWholeTerrainRun)
{
    TemporaryDirectory dir;
    const ProcessResult scene =
        runProgram(HALVANE_SCENE_BINARY,
                   {"--scene", "hillside", "--relief", "slope", "--slope", "0.3", "--spacing",
                    "1.0", "--format", "las", "--output", "hillside.las"},
                   dir.path);
    ASSERT_EQ(scene.exitStatus, 0) << scene.standardError;
    for (const TerrainCase& c : {
             TerrainCase{"hillside, 16 m blocks", dir.path / "hillside.las", 4, 4},
             TerrainCase{"hillside, 8 m blocks", dir.path / "hillside.las", 3, 5},
             TerrainCase{"lidarhd_small", testData("real/las/lidarhd_small.las"), 4, 2},
             TerrainCase{"ahn3_cropped_2", testData("real/laz/ahn3_cropped_2.laz"), 3, 4},
             // A grid length without an exact binary fraction, the origin left to the split.
             TerrainCase{"lidarhd_small, GridLength 0.3, no GridOrigin",
                         testData("real/las/lidarhd_small.las"), 4, 3, 0.3, false},
         })
    {
        const Comparison result = compareTiledTerrain(c);
        EXPECT_GE(result.tiles, 4u) << c.name;
        EXPECT_GT(result.faces, 100u) << c.name;
        // A closed solid: roofs, walls, sides and the base are all there.
        for (const FaceLabel label : {FaceLabel::Terrain, FaceLabel::Roof, FaceLabel::Wall,
                                      FaceLabel::Side, FaceLabel::Base})
            EXPECT_GT(result.labelCounts[static_cast<int>(label)], 0u)
                << c.name << ": " << faceLabelName(label);
    }
}
