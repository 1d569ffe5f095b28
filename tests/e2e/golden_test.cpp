// Byte-for-byte guards of the output while the code is optimised: the example scenes must give
// exactly the meshes kept in tests/e2e/golden/. A deliberate change of the output replaces them
// (run `make run` and copy examples/NAME.obj), after the property tests have approved it.
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(GoldenMeshTest, ExampleScenesGiveTheKeptMeshesByteForByte)
{
    const std::filesystem::path source(HALVANE_SOURCE_DIR);
    TemporaryDirectory dir;
    const char* names[] = {"box", "courtyard", "gable", "mixed"};
    for (const char* name : names)
        std::filesystem::copy_file(source / "examples" / (std::string(name) + ".xyzn"),
                                   dir.path / (std::string(name) + ".xyzn"));
    ProcessResult run = runHalvane({dir.prefix()}, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(
            readFileBytes(dir.path / (std::string(name) + ".obj")),
            readFileBytes(source / "tests" / "e2e" / "golden" / (std::string(name) + ".obj")));
    }
}

// A real scan on a coarse grid (about 50 points a cell, where neighbourhoods join the layers
// each cell found once instead of clustering all their points) gives the mesh kept from the
// tool that clustered every neighbourhood afresh, on one thread and on many.
TEST(GoldenMeshTest, DenseCellsGiveTheKeptMeshByteForByte)
{
    const std::filesystem::path scan = testData("real/delft_crop.xyzn");
    const std::filesystem::path source(HALVANE_SOURCE_DIR);
    const std::string expected =
        readFileBytes(source / "tests" / "e2e" / "golden" / "delft_crop_coarse.obj");
    for (const char* threads : {"1", "8"})
    {
        SCOPED_TRACE(threads);
        TemporaryDirectory dir;
        const std::filesystem::path output = dir.path / "coarse.obj";
        ProcessResult run = runHalvane(
            {"-q", "-j", threads, "-s", "GridLength=2.5", "-o", output.string(), scan.string()},
            dir.path);
        ASSERT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_TRUE(readFileBytes(output) == expected);
    }
}
