#include "formats/input_summary.hpp"

#include "formats/las_test_file.hpp"
#include "formats/laz/laz_test_file.hpp"
#include "parallel/thread_limit.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace
{

namespace fs = std::filesystem;

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Points with every return, class and withheld flag a record of `format` can hold, spread over a
// box of 10 x 20 x 5 units from (1000, 2000, 50).
std::vector<LasTestPoint> mixedPoints(int format)
{
    const int maxReturn = format >= 6 ? 15 : 7;
    const int maxClass = format >= 6 ? 255 : 31;
    std::vector<LasTestPoint> points;
    for (int i = 0; i < 600; ++i)
    {
        LasTestPoint p;
        p.position = {1000.0 + (i * 37 % 1001) * 0.01, 2000.0 + (i * 53 % 2001) * 0.01,
                      50.0 + (i * 11 % 501) * 0.01};
        p.classification = static_cast<std::uint8_t>((i * 7) % (maxClass + 1));
        p.withheld = i % 9 == 4;
        p.returnNumber = i % (maxReturn + 1);
        p.numberOfReturns = (i / 3) % (maxReturn + 1);
        points.push_back(p);
    }
    return points;
}

// The position a reader gives for `p` in `las`: its stored integer with scale and offset applied.
Vector3 readBack(const LasTestFile& las, const Vector3& p)
{
    const double in[3] = {p.x, p.y, p.z};
    double out[3];
    for (int axis = 0; axis < 3; ++axis)
        out[axis] =
            static_cast<double>(std::llround((in[axis] - las.offset[axis]) / las.scale[axis])) *
                las.scale[axis] +
            las.offset[axis];
    return {out[0], out[1], out[2]};
}

} // namespace

// Every record of a LAS file counts, withheld ones too: the class, return number and number of
// returns histograms are those of the records, the bounds those of their read-back positions,
// whatever the version and point format.
TEST(InputSummaryTest, LasRecordsGiveCountsBoundsClassesAndReturns)
{
    struct Case
    {
        int versionMinor;
        int pointFormat;
        int extraBytes;
    };
    for (const Case c : {Case{0, 0, 0}, Case{2, 1, 3}, Case{3, 3, 0}, Case{4, 1, 0}, Case{4, 6, 0},
                         Case{4, 8, 5}, Case{4, 10, 0}})
    {
        SCOPED_TRACE(std::to_string(c.versionMinor) + "/" + std::to_string(c.pointFormat));
        TemporaryDirectory dir;
        LasTestFile las;
        las.versionMinor = c.versionMinor;
        las.pointFormat = c.pointFormat;
        las.extraBytes = c.extraBytes;
        las.scale[2] = 0.001;
        las.offset[0] = 1000.0;
        las.points = mixedPoints(c.pointFormat);
        writeLasFile(dir.path / "scan.las", las);

        const InputSummary s = summarizeInput(dir.path / "scan.las");
        EXPECT_EQ(s.format, InputFormat::Las);
        EXPECT_FALSE(s.compressed);
        EXPECT_EQ(s.version, "1." + std::to_string(c.versionMinor));
        EXPECT_EQ(s.pointFormat, c.pointFormat);
        EXPECT_EQ(s.recordLength, lasFormatSize(c.pointFormat) + c.extraBytes);
        EXPECT_EQ(s.generatingSoftware, "las_test_file.cpp");
        EXPECT_EQ(s.scale[2], 0.001);
        EXPECT_EQ(s.offset[0], 1000.0);
        ASSERT_EQ(s.headerPoints, las.points.size());
        EXPECT_EQ(s.points, las.points.size());

        ClassCounts classes{};
        ReturnCounts numbers{}, counts{};
        std::uint64_t withheld = 0;
        Vector3 low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
        for (const LasTestPoint& p : las.points)
        {
            ++classes[p.classification];
            ++numbers[static_cast<std::size_t>(p.returnNumber)];
            ++counts[static_cast<std::size_t>(p.numberOfReturns)];
            withheld += p.withheld ? 1 : 0;
            const Vector3 q = readBack(las, p.position);
            low = {std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z)};
            high = {std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z)};
        }
        EXPECT_EQ(s.withheld, withheld);
        ASSERT_TRUE(s.classes && s.returnNumbers && s.numbersOfReturns);
        EXPECT_EQ(*s.classes, classes);
        EXPECT_EQ(*s.returnNumbers, numbers);
        EXPECT_EQ(*s.numbersOfReturns, counts);
        ASSERT_TRUE(s.hasBounds);
        EXPECT_EQ(s.boundsMin, low);
        EXPECT_EQ(s.boundsMax, high);
        // The test writer states the bounds of the positions it was given.
        ASSERT_TRUE(s.hasStatedBounds);
        EXPECT_NEAR(s.statedMin.x, low.x, 0.01);
        EXPECT_NEAR(s.statedMax.z, high.z, 0.001);
        EXPECT_FALSE(s.laszip);
        EXPECT_FALSE(crsIsKnown(s.crs));
    }
}

// The records of a LAZ file are summarised once decoded: the same counts as the records it was
// made of, the compressor, its items and the chunks of its table, for every thread count.
TEST(InputSummaryTest, LazRecordsAreCountedOnceDecoded)
{
    TemporaryDirectory dir;
    LazTestFile laz;
    laz.pointFormat = 3;
    laz.chunkSize = 300;
    laz.records = scanRecords(3, 0, 2000, 11);
    writeBytes(dir.path / "scan.laz", formatLaz(laz));

    ClassCounts classes{};
    ReturnCounts numbers{};
    std::int32_t lowX = std::numeric_limits<std::int32_t>::max();
    for (const std::vector<std::uint8_t>& r : laz.records)
    {
        ++classes[r[15] & 0x1F];
        ++numbers[r[14] & 0x07];
        std::int32_t x;
        std::memcpy(&x, r.data(), 4);
        lowX = std::min(lowX, x);
    }
    for (int threads : {1, 0})
    {
        SCOPED_TRACE(threads);
        setThreadLimit(threads);
        const InputSummary s = summarizeInput(dir.path / "scan.laz");
        EXPECT_EQ(s.format, InputFormat::Laz);
        EXPECT_TRUE(s.compressed);
        EXPECT_EQ(s.points, 2000u);
        ASSERT_TRUE(s.classes && s.returnNumbers);
        EXPECT_EQ(*s.classes, classes);
        EXPECT_EQ(*s.returnNumbers, numbers);
        EXPECT_EQ(s.boundsMin.x, lowX * 0.01);
        ASSERT_TRUE(s.laszip);
        EXPECT_EQ(s.laszip->compressor, LazCompressor::PointwiseChunked);
        ASSERT_EQ(s.laszip->items.size(), 3u);
        EXPECT_EQ(s.laszip->items[2].type, LazItemType::Rgb12);
        EXPECT_EQ(s.chunkCount, 7u); // 6 of 300 and one of 200
    }
    setThreadLimit(0);
}

// The parallel tally of the real files does not depend on the thread count.
TEST(InputSummaryTest, EveryThreadCountGivesTheSameSummary)
{
    const fs::path path = testData("real/laz/ahn3_cropped_2.laz");
    setThreadLimit(1);
    const InputSummary one = summarizeInput(path);
    for (int threads : {2, 5, 0})
    {
        SCOPED_TRACE(threads);
        setThreadLimit(threads);
        const InputSummary s = summarizeInput(path);
        EXPECT_EQ(s.classes, one.classes);
        EXPECT_EQ(s.returnNumbers, one.returnNumbers);
        EXPECT_EQ(s.numbersOfReturns, one.numbersOfReturns);
        EXPECT_EQ(s.boundsMin, one.boundsMin);
        EXPECT_EQ(s.boundsMax, one.boundsMax);
    }
    setThreadLimit(0);
    EXPECT_EQ(one.points, 208432u);
}

// The coordinate system records are named: the GeoTIFF keys listed with their values and the
// code they give; a WKT record kept with its text.
TEST(InputSummaryTest, CoordinateSystemRecordsAreListed)
{
    TemporaryDirectory dir;
    LasTestFile keys;
    keys.points = mixedPoints(1);
    keys.records = {{"LASF_Projection", 34735,
                     geoKeyDirectory({{1024, 0, 1, 1}, {3072, 0, 1, 28992}, {3076, 0, 1, 9001}})}};
    writeLasFile(dir.path / "keys.las", keys);
    const InputSummary s = summarizeInput(dir.path / "keys.las");
    EXPECT_EQ(s.crs.epsg, 28992);
    EXPECT_FALSE(s.hasWktRecord);
    ASSERT_EQ(s.geoKeys.size(), 3u);
    EXPECT_EQ(s.geoKeys[1].id, 3072);
    EXPECT_EQ(s.geoKeys[1].value, 28992);

    const InputSummary wkt = summarizeInput(testData("real/laz/lidarhd_small.laz"));
    EXPECT_EQ(wkt.crs.epsg, 2154);
    EXPECT_TRUE(wkt.hasWktRecord);
    EXPECT_TRUE(wkt.geoKeys.empty());
    EXPECT_EQ(wkt.crs.wkt.rfind("PROJCS[\"RGF93 v1 / Lambert-93\"", 0), 0u);
}

// PLY: the vertex count of the header beside the finite vertices read, its encoding and
// classes; xyz: the points and the lines skipped; xyzn (and any unknown extension): the ground
// height and normals. The bounds are those of the points read.
TEST(InputSummaryTest, OtherFormatsGiveTheirCountsAndBounds)
{
    TemporaryDirectory dir;
    writeBytes(dir.path / "a.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                   "property float y\nproperty float z\nproperty uchar class\n"
                                   "end_header\n1 2 3 6\nnan 0 0 2\n-1 5 0.5 2\n");
    writeBytes(dir.path / "a.xyz", "# x y z\n1 2 3\nnot a point\n4 -5 6 7\n\n");
    writeBytes(dir.path / "a.xyzn", "# ground 0.5\n0 0 0.5 0 0 1\n2 1 3 0 1 0\n");
    fs::copy_file(dir.path / "a.xyzn", dir.path / "a.pts");

    const InputSummary ply = summarizeInput(dir.path / "a.ply");
    EXPECT_EQ(ply.format, InputFormat::Ply);
    EXPECT_EQ(ply.version, "1.0");
    EXPECT_EQ(ply.encoding, "ascii");
    EXPECT_EQ(ply.headerPoints, 3u);
    EXPECT_EQ(ply.points, 2u);
    EXPECT_EQ(ply.skipped, 1u);
    EXPECT_FALSE(ply.hasNormals);
    ASSERT_TRUE(ply.classes);
    EXPECT_EQ((*ply.classes)[2], 1u);
    EXPECT_EQ((*ply.classes)[6], 1u);
    EXPECT_EQ(ply.boundsMin, (Vector3{-1, 2, 0.5}));
    EXPECT_EQ(ply.boundsMax, (Vector3{1, 5, 3}));
    EXPECT_FALSE(ply.returnNumbers);
    EXPECT_EQ(ply.pointFormat, -1);

    const InputSummary xyz = summarizeInput(dir.path / "a.xyz");
    EXPECT_EQ(xyz.format, InputFormat::Xyz);
    EXPECT_EQ(xyz.points, 2u);
    EXPECT_EQ(xyz.skipped, 1u);
    EXPECT_EQ(xyz.firstSkippedLine, 3);
    EXPECT_FALSE(xyz.headerPoints);
    EXPECT_FALSE(xyz.classes);
    EXPECT_EQ(xyz.boundsMin, (Vector3{1, -5, 3}));
    EXPECT_EQ(xyz.boundsMax, (Vector3{4, 2, 6}));

    for (const char* name : {"a.xyzn", "a.pts"})
    {
        SCOPED_TRACE(name);
        const InputSummary xyzn = summarizeInput(dir.path / name);
        EXPECT_EQ(xyzn.format, InputFormat::Xyzn);
        EXPECT_EQ(xyzn.points, 2u);
        EXPECT_TRUE(xyzn.hasNormals);
        EXPECT_EQ(xyzn.groundHeight, 0.5);
        EXPECT_EQ(xyzn.boundsMin, (Vector3{0, 0, 0.5}));
        EXPECT_EQ(xyzn.boundsMax, (Vector3{2, 1, 3}));
    }
}

// A file without points has no bounds but its counts; a broken one is refused naming the file.
TEST(InputSummaryTest, EmptyAndBrokenFiles)
{
    TemporaryDirectory dir;
    LasTestFile empty;
    writeLasFile(dir.path / "empty.las", empty);
    const InputSummary s = summarizeInput(dir.path / "empty.las");
    EXPECT_EQ(s.points, 0u);
    EXPECT_FALSE(s.hasBounds);
    writeBytes(dir.path / "empty.xyz", "");
    EXPECT_FALSE(summarizeInput(dir.path / "empty.xyz").hasBounds);

    const std::string laz = readFileBytes(testData("real/laz/simple_fmt3.laz"));
    writeBytes(dir.path / "cut.laz", laz.substr(0, laz.size() / 2));
    writeBytes(dir.path / "text.las", "not a LAS file at all");
    for (const char* name : {"cut.laz", "text.las", "missing.ply"})
    {
        SCOPED_TRACE(name);
        const fs::path path = dir.path / name;
        try
        {
            summarizeInput(path);
            ADD_FAILURE() << "not refused";
        }
        catch (const InputError& error)
        {
            EXPECT_EQ(error.file, path.string());
        }
    }
}
