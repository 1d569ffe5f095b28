// The real aerial scans of the test data (read-only): the tool meshes a copy of each without an
// error, and the raised part of the mesh stays close to the scanned points.
#include "support/nearest_points.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

TEST(RealScanTest, RoofVerticesLieNearTheScannedPoints)
{
    for (const char* name : {"lidarhd_small", "delft_crop"})
    {
        SCOPED_TRACE(name);
        const std::filesystem::path source = testData("real/" + std::string(name) + ".xyzn");
        TemporaryDirectory dir;
        std::filesystem::copy_file(source, dir.path / source.filename());
        ProcessResult run = runHalvane({dir.prefix()}, dir.path);
        ASSERT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(run.standardError.find("warning"), std::string::npos) << run.standardError;

        SceneFile scene = readSceneFile(dir.path / source.filename());
        ObjMesh mesh = readObj(dir.path / (std::string(name) + ".obj"));
        ASSERT_FALSE(mesh.triangles.empty());
        for (const ObjTriangle& t : mesh.triangles)
            ASSERT_TRUE(hasValidIndices(mesh, t));

        NearestPoints buckets;
        buckets.bucket = 2.0;
        for (const Vector3& p : scene.points)
            if (p.z != scene.groundHeight)
                buckets.add(p);
        // A roof vertex sits at a QEF corner of a cell, so allow about one grid cell of distance
        // to the nearest scanned roof point; a few vertices at steep, sparse spots go further.
        std::size_t roof = 0;
        std::size_t near = 0;
        for (const Vector3& v : mesh.vertices)
        {
            if (std::abs(v.z - scene.groundHeight) < kGroundTolerance)
                continue;
            ++roof;
            near += buckets.nearest(v) < 1.5 ? 1 : 0;
        }
        ASSERT_GT(roof, 0u);
        EXPECT_GE(static_cast<double>(near), 0.95 * static_cast<double>(roof))
            << near << " of " << roof << " roof vertices near the points";
    }
}
