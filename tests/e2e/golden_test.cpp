// Byte-for-byte guards of the output while the code is optimised: the example scenes must give
// exactly the meshes kept in tests/e2e/golden/. A deliberate change of the output replaces them
// (run `make run` and copy examples/NAME.obj), after the property tests have approved it.
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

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
