#include "formats/xyz_reader.hpp"
#include "io/errors.hpp"

#include "cloud/point_cloud.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

RawPoints readText(const std::string& text)
{
    RawPoints points;
    readXyzText(points, text);
    return points;
}

} // namespace

TEST(XyzReaderTest, ReadsThreeNumbersPerLineAndIgnoresFurtherColumns)
{
    RawPoints points = readText("1 2 3\n4.5\t-5e1  6 255 128 0\n+7 8 9");
    ASSERT_EQ(points.positions.size(), 3u);
    EXPECT_EQ(points.positions[0], (Vector3{1, 2, 3}));
    EXPECT_EQ(points.positions[1], (Vector3{4.5, -50, 6}));
    EXPECT_EQ(points.positions[2], (Vector3{7, 8, 9})); // no line end after the last line
    EXPECT_TRUE(points.normals.empty());
    EXPECT_TRUE(points.classes.empty());
    EXPECT_EQ(points.skippedPoints, 0u);
}

// The line rules of the xyzn reader: '#' in the first column makes a comment, blank lines are
// ignored, and a line that does not begin with enough finite numbers is counted, not read.
TEST(XyzReaderTest, FollowsTheLineRulesOfXyzn)
{
    RawPoints points = readText("# ground 5\n"
                                "\n"
                                "   \t\r\n"
                                "1 2 3\r\n"
                                " # 4 5 6\n"
                                "1 2\n"
                                "1 2 nan\n"
                                "1 inf 3\n"
                                "x y z\n"
                                "0x10 2 3\n"
                                "4 5 6\n");
    ASSERT_EQ(points.positions.size(), 3u);
    EXPECT_EQ(points.positions[0], (Vector3{1, 2, 3}));
    EXPECT_EQ(points.positions[1], (Vector3{16, 2, 3}));
    EXPECT_EQ(points.positions[2], (Vector3{4, 5, 6}));
    EXPECT_EQ(points.skippedPoints, 5u);
    EXPECT_EQ(points.firstSkippedLine, 5);
}

// Plain text has no count to check a file against: a file cut inside its last line loses that
// line, counted as skipped.
TEST(XyzReaderTest, ATruncatedLastLineIsCountedAsSkipped)
{
    RawPoints points = readText("1 2 3\n4 5 6\n7 8");
    EXPECT_EQ(points.positions.size(), 2u);
    EXPECT_EQ(points.skippedPoints, 1u);
    EXPECT_EQ(points.firstSkippedLine, 3);
}

TEST(XyzReaderTest, ReadsAFileAndRefusesAMissingOne)
{
    TemporaryDirectory dir;
    std::ofstream(dir.path / "points.xyz") << "1 2 3\n4 5 6\n";
    RawPoints points;
    readXyz(points, dir.path / "points.xyz");
    EXPECT_EQ(points.positions.size(), 2u);
    try
    {
        readXyz(points, dir.path / "missing.xyz");
        FAIL() << "no error";
    }
    catch (const InputError& error)
    {
        EXPECT_EQ(error.file, (dir.path / "missing.xyz").string());
        EXPECT_NE(error.reason.find("cannot open"), std::string::npos);
    }
}
