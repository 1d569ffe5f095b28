// The pipeline with Repair on a real scan that shows every defect class: the defects go (also
// for a client that merges vertices by position), the mesh stays as close to the points and about
// as small, and fewer of its roofs stay open.
#include "app/pipeline.hpp"
#include "formats/xyzn_reader.hpp"
#include "repair/mesh_quality.hpp"
#include "support/mesh_checks.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>

TEST(RepairTest, MendsEveryDefectOfARealScan)
{
    const std::filesystem::path source = testData("real/delft_crop.xyzn");
    PointCloud cloud;
    readPointCloud(cloud, source);
    for (const double gridLength : {1.0, 0.5})
    {
        SCOPED_TRACE(gridLength);
        RunOptions runOptions;
        runOptions.GridLength = gridLength;
        Mesh plain;
        meshPointCloud(cloud, runOptions, plain);
        runOptions.Repair = true;
        Mesh mended;
        meshPointCloud(cloud, runOptions, mended);

        MeshQuality before = measureMeshQuality(plain, cloud.groundHeight);
        MeshQuality after = measureMeshQuality(mended, cloud.groundHeight);
        measureRaisedDistance(before, plain, cloud.points, cloud.groundHeight);
        measureRaisedDistance(after, mended, cloud.points, cloud.groundHeight);
        // The scan has these defects without the repair.
        EXPECT_GT(before.foldedFaces, 0u);
        EXPECT_GT(before.nonManifoldEdges, 0u);

        expectCleanMesh(before, after);
        EXPECT_LE(after.openEdgeLength, 0.05 * before.openEdgeLength);
        EXPECT_LE(after.raisedRms, 1.05 * before.raisedRms);
        EXPECT_LE(after.triangleCount, 1.15 * before.triangleCount);
        // What a client merging the vertices by position (exactly, and within a millimetre)
        // finds: no sheets that meet at a place, no faces twice, none that pass through or
        // touch each other.
        expectNoMergedDefects(after);
        EXPECT_LE(after.foldedArea, 0.5);
        // The holes of the finer grid filled: fewer raised points without a roof over them than
        // the mesh without the repair leaves there, and about as many on the coarser grid.
        if (gridLength < 1.0)
        {
            EXPECT_LT(after.rooflessPoints, before.rooflessPoints);
            // The edges of the roofs as well: their grid points raised, the walls moved out
            // beyond the outermost roof points (7.7 % without a roof; 16.2 % with only the holes
            // inside the roofs filled).
            EXPECT_LE(after.rooflessPoints, 0.09 * after.raisedPoints);
        }
        EXPECT_LE(after.rooflessPoints, before.rooflessPoints + before.raisedPoints / 100);
        ASSERT_EQ(mended.triangleKindList.size(), mended.triangleList.size());
        for (const Triangle& t : mended.triangleList)
            for (const std::int32_t v : t.v)
                ASSERT_LT(static_cast<std::size_t>(v), mended.vertexList.size());
    }
}
