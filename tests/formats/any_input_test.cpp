/*
 * Checks how an input file is recognised by its name and turned into a point cloud. Apart from the
 * extension test, the cases write tiny files into a temporary directory, pass them to
 * readAnyInput, and compare both the returned report and the filled cloud with values worked out
 * from the text or records written. Files that can't be read go through refusal, which turns the
 * thrown InputError into its reason so that a test can search it for a phrase.
 */
#include "formats/any_input.hpp"
#include "io/errors.hpp"

#include "formats/las_test_file.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

// The reason readAnyInput gives for `path`, or "" when it reads it.
std::string refusal(const std::filesystem::path& path)
{
    PointCloud cloud;
    try
    {
        readAnyInput(cloud, path, PreparationOptions{});
    }
    catch (const InputError& error)
    {
        // Checked here so that every expected refusal also proves the error names its file. EXPECT
        // rather than ASSERT, because a fatal assertion needs a function returning void.
        EXPECT_EQ(error.file, path.string());
        return error.reason;
    }
    return "";
}

// A small scene as plain text: a ground plane at 0 to 0.2 and a block 3 high.
std::string plainScene()
{
    std::string text;
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y)
        {
            // Indices 5 to 9 both ways give 5 x 5 = 25 roof points among the 400;
            // PreparesTextLasAndPlyInputs relies on both counts.
            const bool roof = x >= 5 && x < 10 && y >= 5 && y < 10;
            text += std::to_string(x * 0.5) + " " + std::to_string(y * 0.5) + " " +
                    (roof               ? "3"
                     : (x + y) % 3 == 0 ? "0.2"
                                        : "0") +
                    "\n";
        }
    return text;
}

} // namespace

TEST(AnyInputTest, ChoosesTheFormatByExtensionWhateverItsCase)
{
    struct Case
    {
        const char* name;
        InputFormat format;
    };
    // The last two cases have no extension: "xyzn" has no dot, and in "dir.las/a" the dot belongs
    // to the folder.
    for (const Case c : {Case{"a.xyzn", InputFormat::Xyzn}, Case{"a.XYZN", InputFormat::Xyzn},
                         Case{"a.las", InputFormat::Las}, Case{"b.LaS", InputFormat::Las},
                         Case{"a.laz", InputFormat::Laz}, Case{"a.PLY", InputFormat::Ply},
                         Case{"a.xyz", InputFormat::Xyz}, Case{"a.TXT", InputFormat::Xyz},
                         Case{"a.obj", InputFormat::Unknown}, Case{"xyzn", InputFormat::Unknown},
                         Case{"dir.las/a", InputFormat::Unknown}})
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inputFormatOf(c.name), c.format);
    }
    // The extension is appended directly to "a", so each listed entry must bring its own dot.
    for (std::string_view extension : inputExtensions())
        EXPECT_NE(inputFormatOf("a" + std::string(extension)), InputFormat::Unknown);
}

TEST(AnyInputTest, ReadsXyznAsItIs)
{
    TemporaryDirectory dir;
    const std::filesystem::path path = dir.path / "scene.XYZN";
    // The normal has length 2 so that any normalising would show. Of the three lines only the last
    // counts as skipped; the ground header does not.
    std::ofstream(path) << "# ground 2.5\n0 0 3 0 0 2\n10 4 2.5 0 0 1\nbad line\n";
    PointCloud cloud;
    const InputReadReport report = readAnyInput(cloud, path, PreparationOptions{});
    EXPECT_EQ(report.format, InputFormat::Xyzn);
    EXPECT_FALSE(report.prepared);
    EXPECT_TRUE(report.read.hasGround);
    EXPECT_EQ(report.read.skippedLines, 1u);
    ASSERT_EQ(cloud.points.size(), 2u);
    EXPECT_EQ(cloud.normals[0], (Vector3{0, 0, 2})); // not normalised, not re-estimated
    EXPECT_EQ(cloud.groundHeight, 2.5);
}

TEST(AnyInputTest, PreparesTextLasAndPlyInputs)
{
    TemporaryDirectory dir;
    std::ofstream(dir.path / "scene.txt") << plainScene() << "not a point\n";
    // One cloud serves all three reads, so the later point counts hold only if each read replaces
    // what the previous one left.
    PointCloud cloud;
    InputReadReport report = readAnyInput(cloud, dir.path / "scene.txt", PreparationOptions{});
    EXPECT_TRUE(report.prepared);
    EXPECT_TRUE(report.read.hasGround);
    EXPECT_EQ(report.read.skippedLines, 1u);
    EXPECT_EQ(report.read.firstSkippedLine, 401);
    EXPECT_EQ(report.preparation.rule, SelectionRule::Heights);
    EXPECT_EQ(report.preparation.raisedPoints, 25u);
    EXPECT_EQ(cloud.groundHeight, 0.0);

    LasTestFile las;
    las.versionMinor = 4;
    las.pointFormat = 6;
    // Each record gives position, class and withheld flag. The third is dropped as withheld and
    // the class 5 point as another class, which leaves one building point (6) and two ground
    // points (2).
    las.points = {{{0, 0, 1}, 2, false},
                  {{1, 0, 9}, 6, false},
                  {{2, 0, 1}, 6, true},
                  {{3, 0, 1}, 2, false},
                  {{4, 0, 5}, 5, false}};
    writeLasFile(dir.path / "scene.LAS", las);
    report = readAnyInput(cloud, dir.path / "scene.LAS", PreparationOptions{});
    EXPECT_EQ(report.format, InputFormat::Las);
    EXPECT_EQ(report.withheldDropped, 1u);
    EXPECT_EQ(report.preparation.rule, SelectionRule::Classes);
    EXPECT_EQ(report.preparation.otherClasses, 1u);
    ASSERT_EQ(cloud.points.size(), 3u);
    // The building point comes first in the cloud although a ground point precedes it in the file.
    EXPECT_EQ(cloud.points[0], (Vector3{1, 0, 9}));

    std::ofstream(dir.path / "scene.ply") << "ply\nformat ascii 1.0\nelement vertex 2\n"
                                             "property float x\nproperty float y\n"
                                             "property float z\nend_header\n0 0 0\n1 1 4\n";
    report = readAnyInput(cloud, dir.path / "scene.ply", PreparationOptions{});
    EXPECT_EQ(report.format, InputFormat::Ply);
    EXPECT_EQ(cloud.points.size(), 2u);
}

TEST(AnyInputTest, RefusesABrokenLazAndAMissingGroundWithTheFileNamed)
{
    TemporaryDirectory dir;
    // Only the four signature bytes, far less than a header needs.
    std::ofstream(dir.path / "scan.laz") << "LASF";
    EXPECT_NE(refusal(dir.path / "scan.laz").find("truncated: the file holds 4 bytes"),
              std::string::npos);
    // Any other name is the tool's own format.
    std::ofstream(dir.path / "points.dat") << "# ground 0\n1 2 3 0 0 1\nv 0 0 0\n";
    PointCloud cloud;
    const InputReadReport other = readAnyInput(cloud, dir.path / "points.dat", {});
    EXPECT_EQ(other.format, InputFormat::Xyzn);
    EXPECT_EQ(cloud.points.size(), 1u);
    EXPECT_EQ(other.read.skippedLines, 1u);

    // Only building points: nothing gives the ground height.
    LasTestFile las;
    las.points = {{{0, 0, 1}, 6, false}, {{1, 0, 9}, 6, false}};
    writeLasFile(dir.path / "roofs.las", las);
    EXPECT_NE(refusal(dir.path / "roofs.las").find("GroundHeight"), std::string::npos);
    // A truncated file of each prepared kind names the file too.
    std::string bytes = formatLas(las);
    std::ofstream(dir.path / "cut.las", std::ios::binary) << bytes.substr(0, bytes.size() - 1);
    EXPECT_NE(refusal(dir.path / "cut.las").find("truncated"), std::string::npos);
    // The header promises two vertices, but the second ends after two of its three values.
    std::ofstream(dir.path / "cut.ply") << "ply\nformat ascii 1.0\nelement vertex 2\n"
                                           "property float x\nproperty float y\n"
                                           "property float z\nend_header\n0 0 0\n1 1";
    EXPECT_NE(refusal(dir.path / "cut.ply").find("truncated"), std::string::npos);
}

TEST(AnyInputTest, AFileWithoutPointsGivesAnEmptyCloud)
{
    TemporaryDirectory dir;
    std::ofstream(dir.path / "empty.xyz") << "# nothing here\n";
    PointCloud cloud;
    const InputReadReport report =
        readAnyInput(cloud, dir.path / "empty.xyz", PreparationOptions{});
    // No points is not an error, even without a ground height, unlike the building-only LAS file,
    // which is refused.
    EXPECT_TRUE(cloud.points.empty());
    EXPECT_FALSE(report.read.hasGround);
}
