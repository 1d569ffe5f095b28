// A client the project does not hold: Open3D (Debian's python3-open3d, in the Makefile's test
// tools) reads the repaired real scans, merging their vertices by position as its OBJ reader
// does, and finds them edge-manifold and not self-intersecting. Skipped where it is not installed.
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

const std::filesystem::path kPython = "/usr/bin/python3";

// Prints "edge-manifold self-intersecting" (each True or False) for the mesh in argv[1].
const std::string kCheck =
    "import sys, open3d\n"
    "mesh = open3d.io.read_triangle_mesh(sys.argv[1])\n"
    "print(mesh.is_edge_manifold(allow_boundary_edges=True), mesh.is_self_intersecting(),\n"
    "      len(mesh.triangles))\n";

bool hasOpen3d(const std::filesystem::path& workdir)
{
    return std::filesystem::exists(kPython) &&
           runProgram(kPython, {"-c", "import open3d"}, workdir).exitStatus == 0;
}

} // namespace

TEST(RepairOpen3dTest, ReadsTheRepairedRealScansAsManifoldAndNotSelfIntersecting)
{
    const TemporaryDirectory dir;
    if (!hasOpen3d(dir.path))
        GTEST_SKIP() << "python3-open3d is not installed";
    for (const char* scan : {"delft_crop", "lidarhd_small"})
        for (const char* gridLength : {"1.0", "0.5"})
        {
            SCOPED_TRACE(std::string(scan) + " at GridLength " + gridLength);
            const std::filesystem::path input = testData(std::string("real/") + scan + ".xyzn");
            const std::filesystem::path out =
                dir.path / (std::string(scan) + "_" + gridLength + ".obj");
            const ProcessResult meshed =
                runHalvane({input.string(), "-q", "--repair", "-s",
                            std::string("GridLength=") + gridLength, "-o", out.string()},
                           dir.path);
            ASSERT_EQ(meshed.exitStatus, 0) << meshed.standardError;
            const ProcessResult read = runProgram(kPython, {"-c", kCheck, out.string()}, dir.path);
            ASSERT_EQ(read.exitStatus, 0) << read.standardError;
            // The face count shows that Open3D read the mesh, not an empty one.
            EXPECT_EQ(read.standardOutput.substr(0, 11), "True False ") << read.standardOutput;
            EXPECT_GT(std::stoul(read.standardOutput.substr(11)), 100u) << read.standardOutput;
        }
}
