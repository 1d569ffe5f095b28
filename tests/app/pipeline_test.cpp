#include "app/pipeline.hpp"
#include "app/stage_recorder.hpp"
#include "app/suited_grid_length.hpp"
#include "io/errors.hpp"

#include "formats/obj_writer.hpp"
#include "support/stage_records.hpp"

#include <gtest/gtest.h>

#include <filesystem>

TEST(PipelineTest, EmptyCloudGivesAnEmptyMesh)
{
    PointCloud cloud;
    Mesh mesh;
    mesh.vertexList.push_back({1, 2, 3});
    meshPointCloud(cloud, RunOptions{}, mesh);
    EXPECT_TRUE(mesh.vertexList.empty());
    EXPECT_TRUE(mesh.triangleList.empty());
}

TEST(PipelineTest, GridTooLargeToHoldIsRefused)
{
    PointCloud cloud;
    cloud.points = {{0, 0, 0}, {1e7, 1e7, 0}};
    cloud.normals = {{0, 0, 1}, {0, 0, 1}};
    cloud.boundsMin = {0, 0, 0};
    cloud.boundsMax = {1e7, 1e7, 0};
    RunOptions runOptions;
    runOptions.GridLength = 0.001;
    Mesh mesh;
    try
    {
        meshPointCloud(cloud, runOptions, mesh);
        FAIL() << "expected an InputError";
    }
    catch (const InputError& error)
    {
        EXPECT_NE(error.reason.find("too large"), std::string::npos) << error.reason;
    }
}

// A quadtree deeper than the grid code supports is refused before anything is allocated,
// whatever memory the machine has.
TEST(PipelineTest, GridDeeperThanSupportedIsRefused)
{
    PointCloud cloud;
    cloud.points = {{0, 0, 0}, {1.5e9, 1.0, 0}};
    cloud.normals = {{0, 0, 1}, {0, 0, 1}};
    cloud.boundsMin = {0, 0, 0};
    cloud.boundsMax = {1.5e9, 1.0, 0};
    try
    {
        (void)setUpGrid(cloud, 1.0);
        FAIL() << "expected an InputError";
    }
    catch (const InputError& error)
    {
        EXPECT_NE(error.reason.find("the grid of 1500000003 x 4 cells"), std::string::npos)
            << error.reason;
        EXPECT_NE(error.reason.find("depth 31, and the deepest supported is 30"), std::string::npos)
            << error.reason;
    }
}

// A grid no machine holds is refused by the memory estimate, which the message states.
TEST(PipelineTest, GridBeyondMemoryIsRefusedWithTheEstimate)
{
    PointCloud cloud;
    cloud.points = {{0, 0, 0}, {2e5, 2e5, 0}};
    cloud.normals = {{0, 0, 1}, {0, 0, 1}};
    cloud.boundsMin = {0, 0, 0};
    cloud.boundsMax = {2e5, 2e5, 0};
    try
    {
        (void)setUpGrid(cloud, 1.0);
        FAIL() << "expected an InputError";
    }
    catch (const InputError& error)
    {
        EXPECT_NE(error.reason.find("the grid of 200003 x 200003 cells (GridLength 1.000000) is "
                                    "too large to hold: meshing it needs about "),
                  std::string::npos)
            << error.reason;
    }
}

namespace
{

// Two raised blocks of different heights on the ground, with a sloped roof: layers, walls and
// merges at every level.
PointCloud blocksOnGround()
{
    PointCloud cloud;
    cloud.groundHeight = 0.0;
    for (int i = 0; i < 90; ++i)
        for (int j = 0; j < 70; ++j)
        {
            const double x = 0.25 * i;
            const double y = 0.25 * j;
            double z = 0.0;
            Vector3 normal{0.0, 0.0, 1.0};
            if (x > 3 && x < 9 && y > 4 && y < 12)
                z = 6.0;
            else if (x > 12 && x < 19 && y > 2 && y < 8)
            {
                z = 9.0 + 0.5 * (x - 12);
                normal = {-0.447214, 0.0, 0.894427};
            }
            cloud.points.push_back({x, y, z});
            cloud.normals.push_back(normal);
            extendBounds(cloud, {x, y, z});
        }
    return cloud;
}

} // namespace

// The driver frees each record once no later stage reads it: the normals after the surface
// samples, the points, bins and samples after level 0, the pyramid after the walk. A stage that
// still read a freed record would read an emptied list (a failed bounds check) or freed memory,
// which the sanitizer build reports as a use after free; either ends this test. Freeing early
// must not change the mesh.
TEST(PipelineTest, RecordsAreFreedOnceNoLaterStageReadsThem)
{
    const PointCloud kept = blocksOnGround();
    Mesh expected;
    meshPointCloud(kept, RunOptions{}, expected);
    ASSERT_FALSE(expected.triangleList.empty());

    PointCloud cloud = kept;
    std::vector<std::string> released;
    StageRecorder recorder;
    recorder.released = &released;
    Mesh mesh;
    meshPointCloud(std::move(cloud), RunOptions{}, mesh, recorder);

    EXPECT_EQ(released,
              (std::vector<std::string>{"sample: normals", "quadtree: points", "quadtree: bins",
                                        "quadtree: samples", "polygons: pyramid"}));
    EXPECT_TRUE(cloud.points.empty());
    EXPECT_TRUE(cloud.normals.empty());
    EXPECT_EQ(cloud.boundsMin, kept.boundsMin);
    ASSERT_EQ(mesh.vertexList.size(), expected.vertexList.size());
    for (std::size_t i = 0; i < mesh.vertexList.size(); ++i)
        EXPECT_EQ(mesh.vertexList[i], expected.vertexList[i]) << i;
    ASSERT_EQ(mesh.triangleList.size(), expected.triangleList.size());
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(mesh.triangleList[i].v[j], expected.triangleList[i].v[j]) << i;
}

// GridLength=auto takes the length the raised points' density suits (16 points per square unit
// here, so 0.55) and meshes exactly as that length given by hand.
TEST(PipelineTest, AutoGridLengthMeshesAsTheLengthItChooses)
{
    const PointCloud cloud = blocksOnGround();
    RunOptions automatic;
    automatic.gridLengthAuto = true;
    automatic.GridLength = 7.0; // not read
    Mesh mesh;
    const MeshingSummary summary = meshPointCloud(cloud, automatic, mesh);
    EXPECT_TRUE(summary.gridLengthAuto);
    EXPECT_NEAR(summary.density.perSquareUnit, 16.0, 0.8);
    EXPECT_NEAR(summary.gridLength, 0.55, 1e-12);
    EXPECT_EQ(summary.gridLength, suitedGridLength(measureRaisedDensity(cloud)));
    ASSERT_FALSE(mesh.triangleList.empty());

    RunOptions given;
    given.GridLength = summary.gridLength;
    Mesh expected;
    const MeshingSummary fixed = meshPointCloud(cloud, given, expected);
    EXPECT_FALSE(fixed.gridLengthAuto);
    EXPECT_EQ(fixed.gridLength, summary.gridLength);
    ASSERT_EQ(mesh.vertexList.size(), expected.vertexList.size());
    for (std::size_t i = 0; i < mesh.vertexList.size(); ++i)
        EXPECT_EQ(mesh.vertexList[i], expected.vertexList[i]) << i;
    ASSERT_EQ(mesh.triangleList.size(), expected.triangleList.size());
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(mesh.triangleList[i].v[j], expected.triangleList[i].v[j]) << i;

    // An empty cloud lays no grid, and auto chooses nothing.
    Mesh none;
    EXPECT_EQ(meshPointCloud(PointCloud{}, automatic, none).gridLength, 0.0);
}

// The census comes back with the mesh; the density is measured for it only when the grid proved
// too fine for the raised points (16 per square unit: 0.36 a cell at GridLength 0.15), and also
// when the points were handed over to be freed.
TEST(PipelineTest, TooFineAGridBringsTheDensityBack)
{
    struct Case
    {
        double gridLength;
        bool sparse;
    };
    for (const Case c : {Case{1.0, false}, Case{0.5, false}, Case{0.15, true}})
    {
        SCOPED_TRACE(c.gridLength);
        RunOptions runOptions;
        runOptions.GridLength = c.gridLength;
        PointCloud cloud = blocksOnGround();
        Mesh mesh;
        StageRecorder recorder;
        const MeshingSummary summary = meshPointCloud(std::move(cloud), runOptions, mesh, recorder);
        EXPECT_EQ(summary.gridLength, c.gridLength);
        EXPECT_GT(summary.census.raisedGridPoints, 0u);
        EXPECT_EQ(tooSparse(summary.census), c.sparse);
        if (c.sparse)
            EXPECT_NEAR(summary.density.perSquareUnit, 16.0, 0.8);
        else
            EXPECT_EQ(summary.density.cellSide, 0.0);
    }
}
