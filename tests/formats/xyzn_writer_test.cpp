/*
 * Checks that a point cloud written as xyzn text comes back with the same numbers. Two tests make
 * a round trip, one through a string and one through a file whose points are then meshed, and both
 * compare coordinates, normals, bounds and ground height without a tolerance. The other two cover
 * the file itself: an old file is replaced whole, and a folder that does not exist gives an
 * OutputError.
 */
#include "formats/xyzn_writer.hpp"

#include "app/pipeline.hpp"
#include "formats/obj_writer.hpp"
#include "formats/xyzn_reader.hpp"
#include "io/errors.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace
{

// A cloud of awkward doubles: projected coordinates, sums that print with 17 digits, tiny and
// huge magnitudes, a negative zero; ground points at exactly the ground height.
PointCloud awkwardCloud()
{
    PointCloud cloud;
    // In doubles this sum is 0.30000000000000004, not 0.3: text with fewer than 17 digits would
    // read back as another number.
    cloud.groundHeight = 0.1 + 0.2;
    const double values[] = {870281.84,          0.1 + 0.2, 1e-300,  -0.0,
                             6617169.0000000019, 1.0 / 3.0, -2.5e17, 7.0};
    for (int i = 0; i < 8; ++i)
    {
        const double a = values[i];
        // Stepping by three modulo 8 uses every value once as x and once as y; i = 5 pairs 1.0 /
        // 3.0 with 870281.84.
        const double b = values[(i + 3) % 8];
        cloud.points.push_back({a, b, i % 2 == 0 ? cloud.groundHeight : a - b});
        // These normals are not of unit length, so a reader or writer that normalised them would
        // fail the comparison.
        cloud.normals.push_back({std::sin(a), std::cos(b), 1.0 / (3.0 + i)});
    }
    for (const Vector3& p : cloud.points)
    {
        cloud.boundsMin = {std::min(cloud.boundsMin.x, p.x), std::min(cloud.boundsMin.y, p.y),
                           std::min(cloud.boundsMin.z, p.z)};
        cloud.boundsMax = {std::max(cloud.boundsMax.x, p.x), std::max(cloud.boundsMax.y, p.y),
                           std::max(cloud.boundsMax.z, p.z)};
    }
    return cloud;
}

void expectSameCloud(const PointCloud& a, const PointCloud& b)
{
    // A fatal check, because the loop below indexes both clouds by the size of the first.
    ASSERT_EQ(a.points.size(), b.points.size());
    for (std::size_t i = 0; i < a.points.size(); ++i)
    {
        EXPECT_EQ(a.points[i], b.points[i]) << i;
        EXPECT_EQ(a.normals[i], b.normals[i]) << i;
    }
    EXPECT_EQ(a.boundsMin, b.boundsMin);
    EXPECT_EQ(a.boundsMax, b.boundsMax);
    EXPECT_EQ(a.groundHeight, b.groundHeight);
}

} // namespace

TEST(XyznWriterTest, ReadingTheTextGivesTheSameCloud)
{
    const PointCloud cloud = awkwardCloud();
    const std::string text = formatXyzn(cloud);
    // Searching backwards from position 0 can match only at the start, so the ground line must
    // come first.
    EXPECT_EQ(text.rfind("# ground 0.30000000000000004\n", 0), 0u) << text.substr(0, 40);
    PointCloud read;
    const ReadReport report = readPointCloudText(read, text);
    EXPECT_TRUE(report.hasGround);
    EXPECT_EQ(report.skippedLines, 0u);
    expectSameCloud(cloud, read);
}

// The reason for the writer: a user who saves the prepared points and meshes that file gets
// the mesh the tool made from the points directly.
TEST(XyznWriterTest, MeshingTheWrittenFileGivesTheSameMesh)
{
    TemporaryDirectory dir;
    const std::filesystem::path scene = writeScene(dir.path, "gable", {"--scene", "gable"});
    PointCloud cloud;
    readPointCloud(cloud, scene);
    // Coordinates that no short decimal holds, as scale and offset give them.
    for (Vector3& p : cloud.points)
        p = {p.x * 1.0000001 + 870200.003, p.y / 3.0 + 6617000.0, p.z};
    // Adds 0 to 1.2e-6, repeating every 13 points: i = 14 adds 1e-7.
    for (std::size_t i = 0; i < cloud.points.size(); ++i)
        cloud.points[i].x += 1e-7 * static_cast<double>(i % 13);
    // The bounds from reading belong to the coordinates before the change and could survive the
    // fold below. Starting inverted lets the first point set both ends. The ground height stays
    // valid because z was not changed.
    cloud.boundsMin = {1e10, 1e10, 1e10};
    cloud.boundsMax = {-1e10, -1e10, -1e10};
    for (const Vector3& p : cloud.points)
    {
        cloud.boundsMin = {std::min(cloud.boundsMin.x, p.x), std::min(cloud.boundsMin.y, p.y),
                           std::min(cloud.boundsMin.z, p.z)};
        cloud.boundsMax = {std::max(cloud.boundsMax.x, p.x), std::max(cloud.boundsMax.y, p.y),
                           std::max(cloud.boundsMax.z, p.z)};
    }

    const std::filesystem::path saved = dir.path / "saved.xyzn";
    writeXyzn(saved, cloud);
    PointCloud reread;
    readPointCloud(reread, saved);
    expectSameCloud(cloud, reread);

    const RunOptions runOptions;
    Mesh direct;
    Mesh fromFile;
    meshPointCloud(cloud, runOptions, direct);
    meshPointCloud(reread, runOptions, fromFile);
    // Two empty meshes would also give equal text and prove nothing.
    ASSERT_FALSE(direct.triangleList.empty());
    EXPECT_EQ(formatObj(direct), formatObj(fromFile));
}

TEST(XyznWriterTest, ReplacesAnOldFileAndLeavesNoTemporaryFile)
{
    TemporaryDirectory dir;
    const std::filesystem::path path = dir.path / "points.xyzn";
    // The unnamed stream closes at the end of this statement, so the old content is on disk before
    // the write. It has 44 bytes against 27 new ones: overwriting without truncating would leave a
    // tail.
    std::ofstream(path) << "old content that is longer than the new one\n";
    PointCloud cloud;
    cloud.groundHeight = 2.5;
    cloud.points = {{1, 2, 2.5}};
    cloud.normals = {{0, 0, 1}};
    writeXyzn(path, cloud);
    EXPECT_EQ(readFileBytes(path), "# ground 2.5\n1 2 2.5 0 0 1\n");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(XyznWriterTest, ReportsAFolderItCannotWriteTo)
{
    TemporaryDirectory dir;
    const std::filesystem::path path = dir.path / "no such folder" / "points.xyzn";
    try
    {
        writeXyzn(path, PointCloud{});
        // Reached only when nothing was thrown; without it a silent failure to write would pass.
        FAIL() << "no error";
    }
    catch (const OutputError& error)
    {
        EXPECT_EQ(error.file, path.string());
        EXPECT_NE(error.reason.find("temporary file"), std::string::npos);
    }
}
