#include "app/run_options.hpp"
#include "app/settings.hpp"
#include "io/errors.hpp"
#include "support/scene_files.hpp"
#include "tiles/tile_join.hpp"
#include "tiles/tile_run.hpp"
#include "tiles/tile_split.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A split in parts (each over its share of the inputs, as separate processes would run them)
// joined gives the tile inputs and the manifest of one split over all the inputs, byte for byte.
TEST(TileJoinTest, PartsJoinToTheSplitOfAllInputs)
{
    TemporaryDirectory dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < 4; ++i)
    {
        const std::string name = "part" + std::to_string(i);
        inputs.push_back(writeScene(dir.path, name,
                                    {"--scene", "block", "--count", "4", "--seed",
                                     std::to_string(i + 1), "--ground", "0.5"})
                             .string());
    }
    Settings settings;
    settings.GridOrigin = "-3,-3";
    settings.MaxLevel = "2";
    SplitRequest request;
    request.inputs = inputs;
    request.tileBlocks = 3;
    request.settings = settingValues(settings);
    const RunOptions runOptions = runOptionsOf(settings);
    std::vector<std::string> warnings;
    request.outputDir = dir.path / "all";
    const TileManifest all = splitIntoTiles(runOptions, request, warnings);

    request.outputDir = dir.path / "parts";
    request.partCount = 3;
    for (request.part = 2; request.part >= 0; --request.part)
        splitIntoTiles(runOptions, request, warnings);
    joinTileParts(request.outputDir);
    ASSERT_GT(all.tiles.size(), 3u);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path / "all"))
    {
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(readFileBytes(entry.path()),
                  readFileBytes(request.outputDir / entry.path().filename()));
    }
    EXPECT_EQ(files, static_cast<std::size_t>(std::distance(
                         fs::directory_iterator(request.outputDir), fs::directory_iterator())));

    // Joined without copying, each tile task reads its pieces and writes the very mesh of the
    // copied tile.
    request.outputDir = dir.path / "pieces";
    for (request.part = 0; request.part < 3; ++request.part)
        splitIntoTiles(runOptions, request, warnings);
    const TileManifest pieces = joinTileParts(request.outputDir, true);
    ASSERT_EQ(pieces.tiles.size(), all.tiles.size());
    for (std::size_t i = 0; i < all.tiles.size(); ++i)
    {
        EXPECT_TRUE(pieces.tiles[i].file.empty());
        EXPECT_FALSE(pieces.tiles[i].pieces.empty());
        const int index = static_cast<int>(i);
        EXPECT_EQ(runTile(settings, dir.path / "all" / kManifestName, index, false).status, "ok");
        EXPECT_EQ(runTile(settings, request.outputDir / kManifestName, index, false).status, "ok");
        EXPECT_EQ(readFileBytes(dir.path / "all" / all.tiles[i].mesh),
                  readFileBytes(request.outputDir / pieces.tiles[i].mesh));
    }

    // Parts must place the grid alike: without GridOrigin they are refused.
    settings.GridOrigin.clear();
    request.part = 0;
    EXPECT_THROW(splitIntoTiles(runOptionsOf(settings), request, warnings), InputError);
}

// A join that fails on the way (a piece gone) leaves no temporary file in the folder, and the
// part manifests stay for another try.
TEST(TileJoinTest, AFailedJoinLeavesNoTemporaryFile)
{
    TemporaryDirectory dir;
    const std::string input =
        writeScene(dir.path, "block", {"--scene", "block", "--count", "4", "--ground", "0.5"})
            .string();
    Settings settings;
    settings.GridOrigin = "-3,-3";
    settings.MaxLevel = "2";
    SplitRequest request;
    request.inputs = {input, input};
    request.outputDir = dir.path / "parts";
    request.tileBlocks = 3;
    request.partCount = 2;
    std::vector<std::string> warnings;
    for (request.part = 0; request.part < 2; ++request.part)
        splitIntoTiles(runOptionsOf(settings), request, warnings);

    // A piece of a tile the join copies, after the piece of part 0 that it copies first.
    const TileManifest last = readTileManifest(request.outputDir / partManifestName(1));
    const auto piece = std::find_if(last.tiles.begin(), last.tiles.end(),
                                    [](const TileEntry& entry) { return entry.corePoints > 0; });
    ASSERT_NE(piece, last.tiles.end());
    fs::remove(request.outputDir / piece->file);
    EXPECT_THROW(joinTileParts(request.outputDir), InputError);
    for (const auto& entry : fs::directory_iterator(request.outputDir))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    EXPECT_TRUE(fs::exists(request.outputDir / partManifestName(0)));
    EXPECT_TRUE(fs::exists(request.outputDir / partManifestName(1)));
}
