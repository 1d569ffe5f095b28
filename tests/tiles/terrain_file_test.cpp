// The terrain file of a terrain split: every tile reads back the model the split wrote, to the
// bit, and a file that is not whole is refused by name.
#include "tiles/terrain_file.hpp"

#include "io/atomic_file.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

namespace fs = std::filesystem;

TEST(TerrainFileTest, ReadsBackTheModelToTheBit)
{
    TemporaryDirectory dir;
    TerrainGrid grid;
    grid.originX = 84807.123456789;
    grid.originY = 447412.1;
    grid.cellSide = 0.5;
    grid.countX = 3;
    grid.countY = 2;
    // 3 x 2 cells need six heights, picked to expose rounding: 1/3 has no finite decimal form,
    // nextafter gives the double just above 2, and -0.0 differs from 0.0 only in its sign bit.
    grid.heights = {-1.9600000000000002, 0.1, 1.0 / 3.0, std::nextafter(2.0, 3.0), -0.0, 1e-300};
    grid.baseHeight = -2.96;
    grid.roofLift = 0.5;
    writeFileAtomically(dir.path / "terrain.txt", {formatTerrainFile(grid)});
    const TerrainGrid back = readTerrainFile(dir.path / "terrain.txt");
    EXPECT_EQ(back.originX, grid.originX);
    EXPECT_EQ(back.originY, grid.originY);
    EXPECT_EQ(back.cellSide, grid.cellSide);
    EXPECT_EQ(back.countX, grid.countX);
    EXPECT_EQ(back.countY, grid.countY);
    EXPECT_EQ(back.baseHeight, grid.baseHeight);
    EXPECT_EQ(back.roofLift, grid.roofLift);
    // Stops the test on a size mismatch, since the loop indexes both lists by the same c.
    ASSERT_EQ(back.heights.size(), grid.heights.size());
    // Compared as bits because -0.0 == 0.0 holds for doubles, so a lost sign would pass a plain
    // comparison.
    for (std::size_t c = 0; c < grid.heights.size(); ++c)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back.heights[c]),
                  std::bit_cast<std::uint64_t>(grid.heights[c]))
            << c;
}

TEST(TerrainFileTest, RefusesAFileThatIsNotWhole)
{
    TemporaryDirectory dir;
    // A valid start asking for 2 x 1 = 2 heights: the cases below that add one height or three are
    // therefore too short or too long.
    const std::string layout = "halvane-terrain 1\n0 0 1 2 1 -1 0.5\n";
    struct Case
    {
        std::string name;
        std::string text;
        std::string message;
    };
    // Each text breaks one thing: "side" still carries its two heights, so only the cell side of 0
    // is left to refuse.
    for (const Case& c : {
             Case{"other", "halvane-tiles 1\n", "not a terrain file"},
             Case{"layout", "halvane-terrain 1\n0 0 1 2\n", "layout"},
             Case{"side", "halvane-terrain 1\n0 0 0 2 1 -1 0.5\n1\n2\n", "layout"},
             Case{"short", layout + "1\n", "ends before"},
             Case{"word", layout + "1\nhigh\n", "no height"},
             Case{"long", layout + "1\n2\n3\n", "more heights"},
         })
    {
        const fs::path path = dir.path / (c.name + ".txt");
        writeFileAtomically(path, {c.text});
        try
        {
            readTerrainFile(path);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.name << " was read";
        }
        catch (const InputError& error)
        {
            EXPECT_EQ(error.file, path.string()) << c.name;
            EXPECT_NE(error.reason.find(c.message), std::string::npos)
                << c.name << ": " << error.reason;
        }
    }
}
