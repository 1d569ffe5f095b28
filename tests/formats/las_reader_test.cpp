#include "formats/las_reader.hpp"
#include "io/errors.hpp"

#include "cloud/point_cloud.hpp"
#include "formats/las_records.hpp"
#include "formats/las_test_file.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// Records are decoded in runs side by side: withheld points at a run's start and end, whole
// runs withheld and none at all must leave the kept points in file order, from a file as from
// memory, in either family of formats.
TEST(LasReaderTest, KeepsFileOrderAcrossRunsOfRecords)
{
    TemporaryDirectory dir;
    const int count = 5 * static_cast<int>(kLasRunRecords) + 123;
    const int run = static_cast<int>(kLasRunRecords);
    struct Case
    {
        const char* name;
        bool (*withheld)(int index, int run);
    };
    const Case cases[] = {
        {"none", [](int, int) { return false; }},
        {"every seventh", [](int i, int) { return i % 7 == 3; }},
        {"runs' ends", [](int i, int r) { return i % r < 5 || i % r >= r - 5; }},
        {"the second run", [](int i, int r) { return i / r == 1; }},
    };
    for (const Case& c : cases)
        for (const int format : {1, 6})
        {
            SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(format));
            LasTestFile las;
            las.versionMinor = 4;
            las.pointFormat = format;
            for (int i = 0; i < count; ++i)
            {
                LasTestPoint p;
                p.position = {0.01 * (i % 1000), 0.01 * (i / 1000), 0.01 * (i % 77)};
                p.classification = static_cast<std::uint8_t>(i % 5);
                p.withheld = c.withheld(i, run);
                las.points.push_back(p);
            }
            const std::string bytes = formatLas(las);
            writeBytes(dir.path / "runs.las", bytes);
            RawPoints fromFile;
            readLas(fromFile, dir.path / "runs.las");
            expectPointsMatch(fromFile, las.points);
            RawPoints fromMemory;
            readLasBytes(fromMemory, bytes, "runs.las");
            EXPECT_EQ(fromMemory.positions, fromFile.positions);
            EXPECT_EQ(fromMemory.classes, fromFile.classes);
            EXPECT_EQ(fromFile.withheldDropped,
                      static_cast<std::size_t>(std::count_if(las.points.begin(), las.points.end(),
                                                             [](const LasTestPoint& p)
                                                             { return p.withheld; })));
        }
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

namespace
{

const std::string kProjection = "LASF_Projection";

const std::string kRdNewWkt =
    R"w(PROJCS["Amersfoort / RD New",GEOGCS["Amersfoort",DATUM["Amersfoort",SPHEROID[)w"
    R"w("Bessel 1841",6377397.155,299.1528128]],PRIMEM["Greenwich",0],UNIT["degree",)w"
    R"w(0.0174532925199433]],PROJECTION["Oblique_Stereographic"],UNIT["metre",1],)w"
    R"w(AUTHORITY["EPSG","28992"]])w";

const std::string kFeetWkt =
    R"w(PROJCS["NAD83 / Texas Central (ftUS)",GEOGCS["NAD83",UNIT["degree",0.0174532925199433]],)w"
    R"w(PROJECTION["Lambert_Conformal_Conic_2SP"],UNIT["US survey foot",0.3048006096012192],)w"
    R"w(AUTHORITY["EPSG","2277"]])w";

// GeoTIFF keys of RD New in metres with a citation, as three records.
std::vector<LasTestRecord> rdNewGeoKeys()
{
    const std::string citation = "Amersfoort / RD New|";
    const std::string directory =
        geoKeyDirectory({{1024, 0, 1, 1},
                         {3072, 0, 1, 28992},
                         {3073, 34737, static_cast<std::uint16_t>(citation.size()), 0},
                         {3076, 0, 1, 9001},
                         {4096, 0, 1, 5709}});
    return {{kProjection, 34735, directory},
            {kProjection, 34736, std::string(8, '\0')},
            {kProjection, 34737, citation}};
}

} // namespace

// The system comes from the projection records wherever the file keeps them: GeoTIFF keys among
// the variable length records, a WKT record there or among the extended records of LAS 1.4. A
// record of another user id, or the math transform WKT, names none. Read from a file and from
// memory alike, and the points are read as before.
TEST(LasReaderTest, ReadsTheCoordinateSystemFromItsRecords)
{
    struct Case
    {
        const char* what;
        int versionMinor;
        std::vector<LasTestRecord> records;
        std::vector<LasTestRecord> extendedRecords;
        int epsg;
        int verticalEpsg;
        LengthUnit unit;
        std::string wkt;
    };
    const Case cases[] = {
        {"LAS 1.2, GeoTIFF keys", 2, rdNewGeoKeys(), {}, 28992, 5709, LengthUnit::Metre, ""},
        {"LAS 1.4, WKT record",
         4,
         {{kProjection, 2112, kRdNewWkt + '\0'}},
         {},
         28992,
         0,
         LengthUnit::Metre,
         kRdNewWkt},
        {"LAS 1.4, WKT among the extended records",
         4,
         {},
         {{kProjection, 2112, kFeetWkt}},
         2277,
         0,
         LengthUnit::UsSurveyFoot,
         kFeetWkt},
        {"LAS 1.4, the WKT flagged over GeoTIFF keys",
         4,
         []
         {
             std::vector<LasTestRecord> records = rdNewGeoKeys();
             records.push_back({kProjection, 2112, kFeetWkt});
             return records;
         }(),
         {},
         2277,
         5709,
         LengthUnit::UsSurveyFoot,
         kFeetWkt},
        {"another user id", 4, {{"liblas", 2112, kRdNewWkt}}, {}, 0, 0, LengthUnit::Unknown, ""},
        {"the math transform",
         4,
         {{kProjection, 2111, kRdNewWkt}},
         {},
         0,
         0,
         LengthUnit::Unknown,
         ""},
        {"no records", 2, {}, {}, 0, 0, LengthUnit::Unknown, ""},
    };
    TemporaryDirectory dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LasTestFile las;
        las.versionMinor = c.versionMinor;
        las.pointFormat = 1;
        las.evlrCount = c.versionMinor >= 4 ? 2 : 0;
        las.points = samplePoints(false);
        las.records = c.records;
        las.extendedRecords = c.extendedRecords;
        const std::string bytes = formatLas(las);
        writeBytes(dir.path / "crs.las", bytes);
        RawPoints fromFile;
        RawPoints fromMemory;
        readLas(fromFile, dir.path / "crs.las");
        readLasBytes(fromMemory, bytes, "crs.las");
        for (const RawPoints* read : {&fromFile, &fromMemory})
        {
            EXPECT_EQ(read->crs.epsg, c.epsg);
            EXPECT_EQ(read->crs.verticalEpsg, c.verticalEpsg);
            EXPECT_EQ(read->crs.unit, c.unit);
            EXPECT_EQ(read->crs.wkt, c.wkt);
            expectPointsMatch(*read, las.points);
        }
    }
}

// The records are optional: one that runs past where it must end loses the system, never the
// points, and the records before it still count.
TEST(LasReaderTest, BrokenRecordsLoseTheSystemButNotThePoints)
{
    LasTestFile las;
    las.versionMinor = 4;
    las.pointFormat = 6;
    las.points = samplePoints(false);
    las.records = {{kProjection, 2112, kRdNewWkt}};
    las.extendedRecords = {{kProjection, 2112, kFeetWkt}};
    const std::string good = formatLas(las);
    // The WKT record follows the one filler record (94 bytes) after the 375 header bytes.
    const std::size_t wktRecord = 375 + 94;
    const std::size_t evlrCountAt = 243;
    const std::size_t evlrStartAt = 235;

    struct Case
    {
        const char* what;
        std::size_t at;
        std::uint64_t value;
        int width; // bytes
        int epsg;
    };
    for (const Case& c : {
             Case{"a record length past the points", wktRecord + 20, 60000, 2, 2277},
             Case{"more records than there are before the points", 100, 9, 4, 28992},
             Case{"more extended records than the file holds", evlrCountAt, 7, 4, 28992},
             Case{"extended records beyond the end", evlrStartAt, good.size() + 10, 8, 28992},
             Case{"extended records inside the header", evlrStartAt, 100, 8, 28992},
         })
    {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        if (c.width == 2)
            patchLas<std::uint16_t>(bytes, c.at, static_cast<std::uint16_t>(c.value));
        else if (c.width == 4)
            patchLas<std::uint32_t>(bytes, c.at, static_cast<std::uint32_t>(c.value));
        else
            patchLas<std::uint64_t>(bytes, c.at, c.value);
        RawPoints read;
        readLasBytes(read, bytes, "broken.las");
        expectPointsMatch(read, las.points);
        EXPECT_EQ(read.crs.epsg, c.epsg);
    }
}

// Damage anywhere in a file with projection records (keys, WKT, extended WKT) is read or refused
// with a reason, never followed out of the bytes.
TEST(LasReaderTest, DamagedProjectionRecordsAreReadOrRefused)
{
    LasTestFile las;
    las.versionMinor = 4;
    las.pointFormat = 6;
    las.points = samplePoints(true);
    las.records = rdNewGeoKeys();
    las.records.push_back({kProjection, 2112, kRdNewWkt});
    las.extendedRecords = {{kProjection, 2112, kFeetWkt}};
    const std::string good = formatLas(las);
    std::mt19937 random(29);
    for (int round = 0; round < 3000; ++round)
    {
        std::string bytes = good;
        const int flips = 1 + static_cast<int>(random() % 6);
        for (int f = 0; f < flips; ++f)
            bytes[random() % bytes.size()] = static_cast<char>(random());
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

// The two real LAS files of the test data name their systems by WKT: Lambert-93 in metres, and a
// New Mexico state plane in US survey feet with its vertical system nested inside.
TEST(LasReaderTest, RealFilesNameTheirSystems)
{
    struct Case
    {
        const char* file;
        int epsg;
        int verticalEpsg;
        const char* name;
        LengthUnit unit;
    };
    for (const Case& c :
         {Case{"real/las/lidarhd_small.las", 2154, 0, "RGF93 v1 / Lambert-93", LengthUnit::Metre},
          Case{"real/las/evlr_fmt6.las", 2903, 5703, "NAD83(HARN) / New Mexico Central (ftUS)",
               LengthUnit::UsSurveyFoot}})
    {
        SCOPED_TRACE(c.file);
        RawPoints points;
        readLas(points, testData(c.file));
        EXPECT_EQ(points.crs.epsg, c.epsg);
        EXPECT_EQ(points.crs.verticalEpsg, c.verticalEpsg);
        EXPECT_EQ(points.crs.name, c.name);
        EXPECT_EQ(points.crs.unit, c.unit);
        EXPECT_EQ(points.crs.wkt.rfind("PROJCS[\"", 0), 0u);
        EXPECT_EQ(points.crs.wkt.back(), ']');
    }
}
