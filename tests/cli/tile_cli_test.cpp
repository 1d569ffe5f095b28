// The commands for large areas through the built tool: split, each tile's task as a scheduler
// starts it, the status a driver reads, resumable reruns, merge, and the GNU parallel recipe.
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace
{

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The faces of an OBJ file by the text of their corners, turned to start at the least corner
// and sorted; the vertices the faces use.
struct FaceSet
{
    std::vector<std::array<std::string, 3>> faces;
    std::size_t usedVertices = 0;
};

FaceSet faceSet(const fs::path& path)
{
    const std::string text = readFileBytes(path);
    std::vector<std::string> vertices;
    FaceSet set;
    std::map<std::string, int> used;
    std::size_t at = 0;
    while (at < text.size())
    {
        std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("v ", 0) == 0)
            vertices.push_back(line.substr(2));
        else if (line.rfind("f ", 0) == 0)
        {
            std::array<std::string, 3> face;
            int a = 0, b = 0, c = 0;
            std::sscanf(line.c_str(), "f %d %d %d", &a, &b, &c);
            face = {vertices.at(a - 1), vertices.at(b - 1), vertices.at(c - 1)};
            std::rotate(face.begin(), std::min_element(face.begin(), face.end()), face.end());
            set.faces.push_back(face);
            for (const std::string& v : face)
                used[v] = 1;
        }
    }
    std::sort(set.faces.begin(), set.faces.end());
    set.usedVertices = used.size();
    return set;
}

std::string tileStatus(const fs::path& dir)
{
    ProcessResult status = runHalvane({"-q", "tile", "status", "tiles/tiles.json"}, dir);
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    return status.standardOutput;
}

// A tile task as a scheduler starts it: the index from the environment only.
ProcessResult runTask(const fs::path& dir, const std::string& variable, int value)
{
    return runProgram("/usr/bin/env",
                      {variable + "=" + std::to_string(value), HALVANE_BINARY, "-q", "tile", "mesh",
                       "tiles/tiles.json", "--skip-existing"},
                      dir);
}

struct SplitScene
{
    TemporaryDirectory dir;
    int tiles = 0;
};

const std::vector<std::string> kGrid = {"-s", "GridOrigin=-2,-2", "-s", "MaxLevel=3"};

void split(SplitScene& scene, const std::vector<std::string>& extra = {})
{
    writeScene(scene.dir.path, "block", {"--scene", "block", "--count", "9"});
    std::vector<std::string> args = {"-q", "tile",  "split",         "block.xyzn",
                                     "-d", "tiles", "--tile-blocks", "2"};
    args.insert(args.end(), kGrid.begin(), kGrid.end());
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessResult result = runHalvane(args, scene.dir.path);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const auto manifest =
        nlohmann::json::parse(readFileBytes(scene.dir.path / "tiles" / "tiles.json"));
    scene.tiles = static_cast<int>(manifest.at("tiles").size());
}

// The merged tiles against one whole run of the same grid, by the text the OBJ writer gives.
void expectMergedEqualsWhole(const fs::path& dir)
{
    ProcessResult merged = runHalvane({"-q", "merge", "tiles/tiles.json", "-o", "merged.obj"}, dir);
    ASSERT_EQ(merged.exitStatus, 0) << merged.standardError;
    std::vector<std::string> whole = {"-q", "block.xyzn", "-o", "whole.obj"};
    whole.insert(whole.end(), kGrid.begin(), kGrid.end());
    ASSERT_EQ(runHalvane(whole, dir).exitStatus, 0);
    const FaceSet a = faceSet(dir / "whole.obj");
    const FaceSet b = faceSet(dir / "merged.obj");
    EXPECT_GT(a.faces.size(), 100u);
    EXPECT_TRUE(a.faces == b.faces)
        << a.faces.size() << " faces whole, " << b.faces.size() << " merged";
    EXPECT_EQ(a.usedVertices, b.usedVertices);
    EXPECT_EQ(readObj(dir / "merged.obj").vertices.size(), b.usedVertices);
}

} // namespace

// Tasks named by SLURM_ARRAY_TASK_ID (0-based) and PARALLEL_SEQ (1-based) mesh the tiles; the
// status lists what is left; a rerun with --skip-existing leaves finished tiles alone; merge joins
// them into the whole run's mesh.
TEST(TileCliTest, TasksFromTheEnvironmentResumeAndMerge)
{
    SplitScene scene;
    split(scene);
    ASSERT_GE(scene.tiles, 4);
    const fs::path& dir = scene.dir.path;
    ProcessResult none = runHalvane({"-q", "tile", "mesh", "tiles/tiles.json"}, dir);
    EXPECT_EQ(none.exitStatus, 2);
    EXPECT_TRUE(contains(none.standardError, "SLURM_ARRAY_TASK_ID")) << none.standardError;

    for (int tile = 0; tile < scene.tiles; ++tile)
    {
        ProcessResult task = tile % 2 == 0 ? runTask(dir, "SLURM_ARRAY_TASK_ID", tile)
                                           : runTask(dir, "PARALLEL_SEQ", tile + 1);
        ASSERT_EQ(task.exitStatus, 0) << task.standardError;
        if (tile == 0)
        {
            EXPECT_TRUE(contains(tileStatus(dir), "1,2"));
        }
    }
    EXPECT_EQ(tileStatus(dir), "\n");

    // A finished tile is left alone: its mesh keeps its time.
    const fs::path mesh = dir / "tiles" / "tile_0_0.obj";
    const auto written = fs::last_write_time(mesh);
    ProcessResult again = runTask(dir, "SLURM_ARRAY_TASK_ID", 0);
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_EQ(fs::last_write_time(mesh), written);
    expectMergedEqualsWhole(dir);
}

// A tile whose input was cut short fails with a report that says so; the status and merge see
// it; a rerun after the input is mended completes it.
TEST(TileCliTest, AFailedTileIsReportedAndRedone)
{
    SplitScene scene;
    split(scene);
    const fs::path& dir = scene.dir.path;
    for (int tile = 0; tile < scene.tiles; ++tile)
        ASSERT_EQ(runTask(dir, "SLURM_ARRAY_TASK_ID", tile).exitStatus, 0);

    const fs::path input = dir / "tiles" / "tile_1_1.xyzn";
    const std::string text = readFileBytes(input);
    std::ofstream(input, std::ios::binary) << text.substr(text.find('\n') + 1);
    fs::remove(dir / "tiles" / "tile_1_1.report.json");
    const std::string left = tileStatus(dir);
    ASSERT_NE(left, "\n");
    const int index = std::atoi(left.c_str());
    ProcessResult failed = runTask(dir, "SLURM_ARRAY_TASK_ID", index);
    EXPECT_EQ(failed.exitStatus, 2);
    EXPECT_TRUE(contains(failed.standardError, "tile_1_1.xyzn: holds")) << failed.standardError;
    const auto report =
        nlohmann::json::parse(readFileBytes(dir / "tiles" / "tile_1_1.report.json"));
    EXPECT_EQ(report.at("status"), "failed");
    EXPECT_EQ(tileStatus(dir), left);
    ProcessResult refused = runHalvane({"-q", "merge", "tiles/tiles.json", "-o", "m.obj"}, dir);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_TRUE(contains(refused.standardError, "is not finished")) << refused.standardError;

    std::ofstream(input, std::ios::binary) << text;
    EXPECT_EQ(runTask(dir, "SLURM_ARRAY_TASK_ID", index).exitStatus, 0);
    expectMergedEqualsWhole(dir);
}

// The GNU parallel recipe of tools/cluster meshes every tile (this machine, four jobs) and the
// driver merges; skipped when GNU parallel is not installed.
TEST(TileCliTest, GnuParallelRecipeMeshesEveryTile)
{
    if (std::system("parallel --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU parallel is not installed";
    SplitScene scene;
    writeScene(scene.dir.path, "block", {"--scene", "block", "--count", "9"});
    const fs::path driver = fs::path(HALVANE_SOURCE_DIR) / "tools" / "cluster" / "run_tiles.sh";
    std::string split = "--tile-blocks 2";
    for (const std::string& part : kGrid)
        split += " " + part;
    ProcessResult run = runProgram("/usr/bin/env",
                                   {std::string("HALVANE=") + HALVANE_BINARY, driver.string(),
                                    "--engine", "parallel", "--split", split, "--parallel",
                                    "--jobs 4", "--merge", "driven.obj", "tiles", "block.xyzn"},
                                   scene.dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(tileStatus(scene.dir.path), "\n");
    expectMergedEqualsWhole(scene.dir.path);
    EXPECT_TRUE(faceSet(scene.dir.path / "driven.obj").faces ==
                faceSet(scene.dir.path / "merged.obj").faces);
}

// --help after a tile command prints that command's options, not the tool's.
TEST(TileCliTest, HelpOfACommand)
{
    TemporaryDirectory dir;
    for (const auto& [command, option] :
         {std::pair{std::vector<std::string>{"tile", "split", "--help"}, "--tile-blocks"},
          std::pair{std::vector<std::string>{"tile", "mesh", "--help"}, "--skip-existing"},
          std::pair{std::vector<std::string>{"merge", "--help"}, "--output"}})
    {
        ProcessResult help = runHalvane(command, dir.path);
        EXPECT_EQ(help.exitStatus, 0);
        EXPECT_TRUE(contains(help.standardOutput, option)) << help.standardOutput;
        EXPECT_FALSE(contains(help.standardOutput, "Settings (section")) << help.standardOutput;
    }
}
