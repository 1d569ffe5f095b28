#include "formats/las_reader.hpp"
#include "io/errors.hpp"

#include "cloud/point_cloud.hpp"
#include "formats/las_test_file.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>

namespace
{

// Points on the 0.01 grid with a spread of classes, every third one withheld when asked.
std::vector<LasTestPoint> samplePoints(bool withWithheld)
{
    std::vector<LasTestPoint> points;
    for (int i = 0; i < 30; ++i)
    {
        LasTestPoint p;
        p.position = {1000.0 + 0.37 * i, -20.0 + 0.11 * i, 5.0 + 0.01 * i};
        p.classification = static_cast<std::uint8_t>(i % 7);
        p.withheld = withWithheld && i % 3 == 1;
        points.push_back(p);
    }
    return points;
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The reason readLas gives for `bytes`, or "" when it reads them.
std::string refusal(const std::string& bytes, const std::filesystem::path& path)
{
    writeBytes(path, bytes);
    RawPoints points;
    try
    {
        readLas(points, path);
    }
    catch (const InputError& error)
    {
        EXPECT_EQ(error.file, path.string());
        return error.reason;
    }
    return "";
}

void expectPointsMatch(const RawPoints& read, const std::vector<LasTestPoint>& written)
{
    std::size_t next = 0;
    for (const LasTestPoint& p : written)
    {
        if (p.withheld)
            continue;
        ASSERT_LT(next, read.positions.size());
        EXPECT_NEAR(read.positions[next].x, p.position.x, 1e-9);
        EXPECT_NEAR(read.positions[next].y, p.position.y, 1e-9);
        EXPECT_NEAR(read.positions[next].z, p.position.z, 1e-9);
        EXPECT_EQ(read.classes[next], p.classification);
        ++next;
    }
    EXPECT_EQ(read.positions.size(), next);
    EXPECT_EQ(read.classes.size(), next);
    EXPECT_TRUE(read.normals.empty());
}

} // namespace

// Every version with every point format, with variable length records, padding before the
// points, extra bytes in each record and, where the version has them, extended records after
// the points: the reader must find every record by the header's offset and record length.
TEST(LasReaderTest, ReadsEveryVersionAndPointFormat)
{
    TemporaryDirectory dir;
    for (int minor = 0; minor <= 4; ++minor)
        for (int format = 0; format <= 10; ++format)
            for (int extra : {0, 13})
            {
                SCOPED_TRACE("LAS 1." + std::to_string(minor) + " format " +
                             std::to_string(format) + " extra bytes " + std::to_string(extra));
                LasTestFile las;
                las.versionMinor = minor;
                las.pointFormat = format;
                las.extraBytes = extra;
                las.vlrCount = 2;
                las.paddingBytes = 3;
                las.evlrCount = minor >= 4 ? 2 : 0;
                las.offset[0] = 1000.0;
                las.points = samplePoints(true);
                const std::filesystem::path path = dir.path / "points.las";
                writeLasFile(path, las);
                RawPoints read;
                readLas(read, path);
                expectPointsMatch(read, las.points);
                EXPECT_EQ(read.withheldDropped, 10u);
            }
}

// LAS 1.4 keeps the count in 64 bits and leaves the 32-bit field 0 for formats 6 and above
// (and may for any format); an older file has only the 32-bit field.
TEST(LasReaderTest, TakesTheCountFromEitherField)
{
    TemporaryDirectory dir;
    struct Case
    {
        int minor;
        int format;
        bool legacyCount;
    };
    for (const Case c : {Case{4, 1, false}, Case{4, 1, true}, Case{4, 6, true}, Case{2, 3, true}})
    {
        SCOPED_TRACE(std::to_string(c.minor) + " " + std::to_string(c.format));
        LasTestFile las;
        las.versionMinor = c.minor;
        las.pointFormat = c.format;
        las.legacyCount = c.legacyCount;
        las.points = samplePoints(false);
        const std::filesystem::path path = dir.path / "count.las";
        writeLasFile(path, las);
        RawPoints read;
        readLas(read, path);
        EXPECT_EQ(read.positions.size(), las.points.size());
    }
}

// Projected coordinates need the offset added in double precision: in single precision a
// millimetre is lost at 6.6 million metres.
TEST(LasReaderTest, AppliesScaleAndOffsetInDoublePrecision)
{
    TemporaryDirectory dir;
    LasTestFile las;
    las.versionMinor = 4;
    las.pointFormat = 8;
    las.scale[0] = las.scale[1] = las.scale[2] = 0.001;
    las.offset[0] = 870200.0;
    las.offset[1] = 6617080.0;
    las.offset[2] = 179.13;
    las.points = {{{870281.843, 6617169.321, 183.011}, 6, false},
                  {{870200.001, 6617000.002, 179.13}, 2, false}};
    writeLasFile(dir.path / "projected.las", las);
    RawPoints read;
    readLas(read, dir.path / "projected.las");
    ASSERT_EQ(read.positions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
    {
        EXPECT_NEAR(read.positions[i].x, las.points[i].position.x, 1e-8);
        EXPECT_NEAR(read.positions[i].y, las.points[i].position.y, 1e-8);
        EXPECT_NEAR(read.positions[i].z, las.points[i].position.z, 1e-10);
    }
}

TEST(LasReaderTest, ReadsAFileWithoutPoints)
{
    TemporaryDirectory dir;
    LasTestFile las;
    writeLasFile(dir.path / "empty.las", las);
    RawPoints read;
    readLas(read, dir.path / "empty.las");
    EXPECT_TRUE(read.positions.empty());
    EXPECT_EQ(read.withheldDropped, 0u);
}

TEST(LasReaderTest, ReadsTheSameFromMemory)
{
    TemporaryDirectory dir;
    LasTestFile las;
    las.versionMinor = 3;
    las.pointFormat = 5;
    las.extraBytes = 4;
    las.points = samplePoints(true);
    const std::string bytes = formatLas(las);
    writeBytes(dir.path / "same.las", bytes);
    RawPoints fromFile;
    RawPoints fromMemory;
    readLas(fromFile, dir.path / "same.las");
    readLasBytes(fromMemory, bytes, "same.las");
    ASSERT_EQ(fromFile.positions.size(), fromMemory.positions.size());
    for (std::size_t i = 0; i < fromFile.positions.size(); ++i)
        EXPECT_EQ(fromFile.positions[i], fromMemory.positions[i]);
    EXPECT_EQ(fromFile.classes, fromMemory.classes);
}

// Each broken header is refused before any record is read, with a reason that says what is
// wrong, and the error names the file.
TEST(LasReaderTest, RefusesBrokenFilesWithAClearReason)
{
    TemporaryDirectory dir;
    LasTestFile las;
    las.versionMinor = 4;
    las.pointFormat = 1;
    las.points = samplePoints(false);
    const std::string good = formatLas(las);
    ASSERT_EQ(refusal(good, dir.path / "good.las"), "");

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reason; // a part of the reason
    };
    auto patched = [&](std::size_t at, auto value)
    {
        std::string bytes = good;
        patchLas(bytes, at, value);
        return bytes;
    };
    const std::uint32_t pointOffset = 375 + 94;
    const Case cases[] = {
        {"empty file", "", "signature \"LASF\""},
        {"wrong signature", "LASG" + good.substr(4), "signature \"LASF\""},
        {"text file", "1 2 3\n4 5 6\n", "signature \"LASF\""},
        {"truncated header", good.substr(0, 200), "truncated"},
        {"truncated 1.4 header", good.substr(0, 300), "truncated"},
        {"truncated records", good.substr(0, good.size() - 5), "truncated"},
        {"records cut at the offset", good.substr(0, pointOffset), "truncated"},
        {"version 2.4", patched(24, std::uint8_t{2}), "unsupported LAS version 2.4"},
        {"version 1.5", patched(25, std::uint8_t{5}), "unsupported LAS version 1.5"},
        {"unknown format", patched(104, std::uint8_t{11}), "unknown point format 11"},
        {"compressed without its record", patched(104, std::uint8_t{0x80 | 1}),
         "compressed (LAZ), but no laszip record"},
        {"short record", patched(105, std::uint16_t{27}),
         "record length 27 is below the 28 bytes of point format 1"},
        {"short header", patched(94, std::uint16_t{227}), "header size 227 is below the 375"},
        {"offset inside header", patched(96, std::uint32_t{300}), "inside the header"},
        {"zero scale", patched(131 + 8, 0.0), "scale or offset of y"},
        {"count beyond the file", patched(247, std::uint64_t{31}), "truncated"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string reason = refusal(c.bytes, dir.path / "broken.las");
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST(LasReaderTest, RefusesAFileThatCannotBeOpened)
{
    TemporaryDirectory dir;
    RawPoints points;
    try
    {
        readLas(points, dir.path / "missing.las");
        FAIL() << "no error";
    }
    catch (const InputError& error)
    {
        EXPECT_EQ(error.file, (dir.path / "missing.las").string());
        EXPECT_NE(error.reason.find("cannot open"), std::string::npos);
    }
}

// Damaged headers and records, made by flipping bytes and cutting the file: the reader either
// reads them or refuses them with an InputError, and never reads outside the bytes it has.
TEST(LasReaderTest, DamagedFilesAreReadOrRefused)
{
    LasTestFile las;
    las.versionMinor = 4;
    las.pointFormat = 7;
    las.extraBytes = 3;
    las.evlrCount = 1;
    las.points = samplePoints(true);
    const std::string good = formatLas(las);
    std::mt19937 random(17);
    for (int round = 0; round < 3000; ++round)
    {
        std::string bytes = good;
        // Most damage goes to the header, where the reader takes its sizes from.
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f)
        {
            const std::size_t at = random() % 2 == 0 ? random() % 375 : random() % bytes.size();
            bytes[at] = static_cast<char>(random());
        }
        if (random() % 4 == 0)
            bytes.resize(random() % bytes.size());
        RawPoints points;
        try
        {
            readLasBytes(points, bytes, "damaged.las");
        }
        catch (const InputError& error)
        {
            EXPECT_FALSE(error.reason.empty());
        }
    }
}
