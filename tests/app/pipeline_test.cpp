#include "app/pipeline.hpp"

#include "cloud/meshing_context.hpp"

#include <gtest/gtest.h>

TEST(PipelineTest, OutputReplacesTheLastFourCharacters)
{
    EXPECT_EQ(outputPathFor("/data/area1.xyzn"), "/data/area1.obj");
    EXPECT_EQ(outputPathFor("SCAN.XYZN"), "SCAN.obj");
}

TEST(PipelineTest, EmptyCloudGivesAnEmptyMesh)
{
    PointCloud cloud;
    Mesh mesh;
    mesh.vertexList.push_back({1, 2, 3});
    meshPointCloud(cloud, Settings{}, mesh);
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
    Settings settings;
    settings.GridLength = 0.001;
    Mesh mesh;
    try
    {
        meshPointCloud(cloud, settings, mesh);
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
    MeshingContext context;
    try
    {
        setUpGrid(context, cloud, 1.0);
        FAIL() << "expected an InputError";
    }
    catch (const InputError& error)
    {
        EXPECT_NE(error.reason.find("the grid of 1500000003 x 4 cells"), std::string::npos)
            << error.reason;
        EXPECT_NE(error.reason.find("depth 31, and the deepest supported is 30"), std::string::npos)
            << error.reason;
    }
    EXPECT_TRUE(context.cellPoints.offsets.empty());
}

// A grid no machine holds is refused by the memory estimate, which the message states.
TEST(PipelineTest, GridBeyondMemoryIsRefusedWithTheEstimate)
{
    PointCloud cloud;
    cloud.points = {{0, 0, 0}, {2e5, 2e5, 0}};
    cloud.normals = {{0, 0, 1}, {0, 0, 1}};
    cloud.boundsMin = {0, 0, 0};
    cloud.boundsMax = {2e5, 2e5, 0};
    MeshingContext context;
    try
    {
        setUpGrid(context, cloud, 1.0);
        FAIL() << "expected an InputError";
    }
    catch (const InputError& error)
    {
        EXPECT_NE(error.reason.find("the grid of 200003 x 200003 cells (GridLength 1.000000) is "
                                    "too large to hold: meshing it needs about "),
                  std::string::npos)
            << error.reason;
    }
    EXPECT_TRUE(context.cellPoints.offsets.empty());
}
