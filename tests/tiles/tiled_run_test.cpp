// A tiled run joined equals the whole run of the same GridOrigin and MaxLevel: the same
// triangles between the same vertex bits, on generated scenes and real scans, for tiles of one
// block up to tiles of many, with borders through buildings.
#include "app/pipeline.hpp"
#include "app/run_options.hpp"
#include "app/settings.hpp"
#include "app/stage_recorder.hpp"
#include "formats/xyzn_reader.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"
#include "tiles/mesh_merge.hpp"
#include "tiles/tile_split.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace
{

using Corner = std::array<std::uint64_t, 3>;
using Face = std::array<Corner, 3>;

// The triangles by the bits of their corners, each turned to start at its least corner (the
// orientation kept), sorted: two meshes with these equal have the same faces whatever the order
// and numbering of their vertices.
std::vector<Face> canonicalFaces(const Mesh& mesh)
{
    std::vector<Face> faces;
    for (const Triangle& t : mesh.triangleList)
    {
        Face face;
        for (std::size_t i = 0; i < 3; ++i)
        {
            const Vector3& p = mesh.vertexList[static_cast<std::size_t>(t.v[i])];
            face[i] = {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                       std::bit_cast<std::uint64_t>(p.z)};
        }
        std::rotate(face.begin(), std::min_element(face.begin(), face.end()), face.end());
        faces.push_back(face);
    }
    std::sort(faces.begin(), faces.end());
    return faces;
}

struct TiledCase
{
    std::string name;
    double originX;
    double originY;
    int maxLevel;
    int tileBlocks;
    double gridLength = 1.0;
};

Settings settingsOf(const TiledCase& c)
{
    Settings settings;
    char text[64];
    std::snprintf(text, sizeof text, "%.17g,%.17g", c.originX, c.originY);
    settings.GridOrigin = text;
    settings.MaxLevel = std::to_string(c.maxLevel);
    settings.GridLength = c.gridLength;
    return settings;
}

struct Comparison
{
    std::size_t tiles = 0;
    std::size_t wholeFaces = 0;
    std::size_t raisedNearBorders = 0; // raised points within a cell of an inner core border
};

// Splits `input` as `c` asks, meshes every tile from its file and joins them; compares with the
// whole run.
Comparison compareTiled(const fs::path& input, const TiledCase& c)
{
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    const Settings settings = settingsOf(c);
    const RunOptions runOptions = runOptionsOf(settings);
    SplitRequest request;
    request.inputs = {input.string()};
    request.outputDir = dir.path / "tiles";
    request.tileBlocks = c.tileBlocks;
    request.bufferBytes = 1 << 16; // small, so the tiles are written in many pieces
    request.settings = settingValues(settings);
    std::vector<std::string> warnings;
    const TileManifest manifest = splitIntoTiles(runOptions, request, warnings);

    PointCloud whole;
    readPointCloud(whole, input);
    Mesh wholeMesh;
    meshPointCloud(whole, runOptions, wholeMesh);
    dropUnusedVertices(wholeMesh);

    MeshMerge merge;
    Settings shared = settings;
    for (const auto& [key, value] : manifest.settings)
        applySetting(shared, key, value);
    const RunOptions tileOptions = runOptionsOf(shared);
    for (const TileEntry& tile : manifest.tiles)
    {
        PointCloud cloud;
        readPointCloud(cloud, request.outputDir / tile.file);
        EXPECT_EQ(cloud.points.size(), tile.points);
        EXPECT_EQ(cloud.groundHeight, whole.groundHeight);
        Mesh mesh;
        StageRecorder silent;
        meshPointCloud(cloud, tileOptions, mesh, silent, tile.owned);
        dropUnusedVertices(mesh);
        appendWelded(merge, mesh);
    }
    const std::vector<Face> expected = canonicalFaces(wholeMesh);
    const std::vector<Face> joined = canonicalFaces(merge.mesh);
    EXPECT_EQ(joined.size(), expected.size());
    EXPECT_TRUE(joined == expected) << "the joined tiles differ from the whole run";
    // Every position of the whole run is there once: no border vertex is doubled or lost. (The
    // whole run may hold two vertices at one position; the weld joins those.)
    MeshMerge wholeWelded;
    appendWelded(wholeWelded, wholeMesh);
    EXPECT_EQ(merge.mesh.vertexList.size(), wholeWelded.mesh.vertexList.size());

    Comparison result;
    result.tiles = manifest.tiles.size();
    result.wholeFaces = expected.size();
    const double side = static_cast<double>(tileCells(manifest.layout)) * c.gridLength;
    for (const Vector3& p : whole.points)
    {
        if (p.z == whole.groundHeight)
            continue;
        const double ux = (p.x - c.originX) / side;
        const double uy = (p.y - c.originY) / side;
        const double toBorder =
            std::min(std::abs(ux - std::round(ux)), std::abs(uy - std::round(uy)));
        if (toBorder * side < c.gridLength)
            ++result.raisedNearBorders;
    }
    return result;
}

} // namespace

TEST(TiledRunTest, GeneratedScenesJoinToTheWholeRun)
{
    TemporaryDirectory dir;
    const fs::path scene = writeScene(dir.path, "block", {"--scene", "block", "--count", "16"});
    for (const TiledCase& c : {
             TiledCase{"2 x 2 tiles of 4 blocks of 8", -2.0, -2.0, 3, 4},
             TiledCase{"tiles of one block", -2.0, -2.0, 3, 1},
             TiledCase{"an origin off the lattice", -3.7, 5.25, 2, 3},
             TiledCase{"blocks of one cell", 0.0, 0.0, 0, 9},
             TiledCase{"half-metre cells", 0.25, -0.5, 4, 2, 0.5},
         })
    {
        const Comparison result = compareTiled(scene, c);
        EXPECT_GT(result.tiles, 3u) << c.name;
        EXPECT_GT(result.wholeFaces, 100u) << c.name;
        // The borders run through buildings, not only through open ground.
        EXPECT_GT(result.raisedNearBorders, 0u) << c.name;
    }
}

// An L-shaped scene: tiles along its inner corner end their points well before the scene's
// bounds, so their grids stop where the whole run's goes on (its cells there hold no data), and
// still every face agrees.
TEST(TiledRunTest, TilesEndingBeforeTheSceneBoundsJoinToTheWholeRun)
{
    TemporaryDirectory dir;
    const SceneFile scene =
        readSceneFile(writeScene(dir.path, "block", {"--scene", "block", "--count", "16"}));
    std::string text = "# ground " + std::to_string(scene.groundHeight) + "\n";
    char line[256];
    for (std::size_t i = 0; i < scene.points.size(); ++i)
    {
        const Vector3& p = scene.points[i];
        const Vector3& n = scene.normals[i];
        if (p.x > 30.0 && p.y > 25.0)
            continue;
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g %.17g %.17g\n", p.x, p.y, p.z,
                      n.x, n.y, n.z);
        text += line;
    }
    const fs::path input = dir.path / "l_shape.xyzn";
    std::ofstream(input, std::ios::binary) << text;
    for (const TiledCase& c : {TiledCase{"L, tiles of 2 blocks of 8", 0.0, 0.0, 3, 2},
                               TiledCase{"L, tiles of one block of 4", -1.0, 1.5, 2, 1}})
    {
        const Comparison result = compareTiled(input, c);
        EXPECT_GT(result.tiles, 5u) << c.name;
        EXPECT_GT(result.wholeFaces, 100u) << c.name;
    }
}

TEST(TiledRunTest, RealScansJoinToTheWholeRun)
{
    struct Scan
    {
        const char* file;
        TiledCase tiling;
    };
    // delft_crop spans 80 m from (20, 40): 10 blocks of 8 m, cut 2 x 2 and 3 x 3.
    for (const Scan& scan : {
             Scan{"delft_crop.xyzn", {"delft_crop 2 x 2", 20.0, 40.0, 3, 5}},
             Scan{"delft_crop.xyzn", {"delft_crop 3 x 3", 20.0, 40.0, 3, 4}},
             Scan{"lidarhd_small.xyzn", {"lidarhd_small, 16 m blocks", 0.0, 0.0, 4, 2}},
         })
    {
        const Comparison result = compareTiled(testData(fs::path("real") / scan.file), scan.tiling);
        EXPECT_GE(result.tiles, 4u);
        EXPECT_GT(result.raisedNearBorders, 0u);
    }
}

// With a level bound each block keeps its own QEF frame: a scene 6,400 km from the grid origin
// (projected national coordinates with GridOrigin=0,0) meshes as it does beside the origin, where
// one frame at the origin would leave the floats no precision below half a metre.
TEST(TileSplitTest, BlocksKeepTheirPrecisionFarFromTheOrigin)
{
    TemporaryDirectory dir;
    PointCloud near;
    readPointCloud(near, writeScene(dir.path, "block", {"--scene", "block", "--count", "4"}));
    PointCloud far = near;
    far.boundsMin = {1e10, 1e10, 1e10};
    far.boundsMax = {-1e10, -1e10, -1e10};
    const Vector3 shift{480000.0, 6400000.0, 0.0};
    for (Vector3& p : far.points)
    {
        p = p + shift;
        extendBounds(far, p);
    }
    Settings settings;
    settings.GridOrigin = "0,0";
    settings.MaxLevel = "3";
    const RunOptions runOptions = runOptionsOf(settings);
    Mesh nearMesh;
    Mesh farMesh;
    meshPointCloud(near, runOptions, nearMesh);
    meshPointCloud(far, runOptions, farMesh);
    ASSERT_GT(nearMesh.triangleList.size(), 100u);
    ASSERT_EQ(farMesh.vertexList.size(), nearMesh.vertexList.size());
    ASSERT_EQ(farMesh.triangleList.size(), nearMesh.triangleList.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < nearMesh.vertexList.size(); ++i)
        worst = std::max(worst, length(farMesh.vertexList[i] - shift - nearMesh.vertexList[i]));
    EXPECT_LT(worst, 1e-4);
}
