#include "app/pipeline.hpp"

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
