#include "app/run_options.hpp"
#include "app/settings.hpp"
#include "formats/xyzn_reader.hpp"
#include "io/errors.hpp"
#include "support/scene_files.hpp"
#include "tiles/tile_split.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

// A tile input reads back to the very points of its input, in input order, whether the split
// copied the input's lines (a byte-order mark, CR LF ends, blanks and comments around them) or
// wrote them anew (a block with a line that is no point, a last line without its end).
TEST(TileSplitTest, TileInputsReadAsTheInputDoes)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    const std::string points = "1.5 2.25 7 0 0.6 0.8\r\n  3 4 0.5 0 0 1\n\n# a note\n"
                               "  # an indented note\n5.000000001 1e-3 0.5 0 0 1 tail\n";
    for (const Case& c : {
             Case{"copied lines", "\xEF\xBB\xBF" + points + "# ground 0.5\n"},
             Case{"a line that is no point", points + "1 2 x\n# ground 0.5\n7 7 7 0 0 1\n"},
             Case{"no end on the last line", "# ground 0.5\n" + points + "9 8 7 0 0 1"},
         })
    {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        const fs::path input = dir.path / "in.xyzn";
        std::ofstream(input, std::ios::binary) << c.text;
        PointCloud expected;
        readPointCloud(expected, input);

        Settings settings;
        settings.GridOrigin = "0,0";
        SplitRequest request;
        request.inputs = {input.string()};
        request.outputDir = dir.path / "tiles";
        request.tileBlocks = 1;
        std::vector<std::string> warnings;
        const TileManifest manifest = splitIntoTiles(runOptionsOf(settings), request, warnings);
        ASSERT_EQ(manifest.tiles.size(), 1u);
        PointCloud tile;
        readPointCloud(tile, request.outputDir / manifest.tiles[0].file);
        ASSERT_EQ(tile.points.size(), expected.points.size());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(tile.groundHeight),
                  std::bit_cast<std::uint64_t>(expected.groundHeight));
        for (std::size_t i = 0; i < tile.points.size(); ++i)
            for (const auto& [a, b] : {std::pair{tile.points[i], expected.points[i]},
                                       std::pair{tile.normals[i], expected.normals[i]}})
            {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(b.x));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(a.y), std::bit_cast<std::uint64_t>(b.y));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(a.z), std::bit_cast<std::uint64_t>(b.z));
            }
    }
}

// A split that fails on a later input, after the tiles of the first were written out, leaves
// the tile folder empty: no hidden tile files, no tile inputs without a manifest.
TEST(TileSplitTest, FailedSplitLeavesNothing)
{
    TemporaryDirectory dir;
    const fs::path good = dir.path / "good.xyzn";
    {
        std::ofstream out(good, std::ios::binary);
        out << "# ground 0\n";
        for (int i = 0; i < 200; ++i)
            out << i % 50 << ' ' << i / 50 * 30 << " 5 0 0 1\n";
    }
    Settings settings;
    settings.GridOrigin = "0,0";
    SplitRequest request;
    request.inputs = {good.string(), (dir.path / "missing.xyzn").string()};
    request.outputDir = dir.path / "tiles";
    request.tileBlocks = 1;
    request.bufferBytes = 64; // every tile's text goes out to its file at once
    std::vector<std::string> warnings;
    EXPECT_THROW(splitIntoTiles(runOptionsOf(settings), request, warnings), InputError);
    ASSERT_TRUE(fs::exists(request.outputDir));
    EXPECT_TRUE(fs::is_empty(request.outputDir));
}
