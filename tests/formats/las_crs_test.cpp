/*
 * Checks how a coordinate system is picked from WKT and GeoTIFF keys, which records count as
 * projection records, and which EPSG texts parse. No LAS file is read: the tests fill
 * LasProjectionRecords in memory. The first test changes one such object step by step, so each
 * expectation depends on the assignments before it.
 */
#include "formats/las_crs.hpp"

#include "formats/crs_test_texts.hpp"
#include "formats/las_test_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

// The WKT counts when the header flags it or no keys are there; otherwise the keys, with what
// they leave open (the WKT for the .prj) taken from the WKT.
TEST(LasCrsTest, HeaderFlagChoosesBetweenWktAndKeys)
{
    LasProjectionRecords records;
    EXPECT_FALSE(crsIsKnown(lasCoordinateSystem(records)));

    // The trailing NUL must not reach the result: the wkt compared below has none.
    records.wkt = kLambert93 + '\0';
    EXPECT_EQ(lasCoordinateSystem(records).epsg, 2154);

    // These keys contradict the WKT on code and unit (28992 in feet against 2154 in metres), so
    // each field shows its source. They hold no citation, so the name falls back to the WKT.
    records.geoKeyDirectory =
        geoKeyDirectory({key(1024, 0, 1, 1), key(3072, 0, 1, 28992), key(3076, 0, 1, 9002)});
    CoordinateSystem byKeys = lasCoordinateSystem(records);
    EXPECT_EQ(byKeys.epsg, 28992);
    EXPECT_EQ(byKeys.unit, LengthUnit::Foot);
    EXPECT_EQ(byKeys.name, "RGF93 v1 / Lambert-93");
    EXPECT_EQ(byKeys.wkt, kLambert93);

    records.wktFlagged = true;
    const CoordinateSystem byWkt = lasCoordinateSystem(records);
    EXPECT_EQ(byWkt.epsg, 2154);
    EXPECT_EQ(byWkt.unit, LengthUnit::Metre);

    // The flag stays set, yet an empty WKT still yields to the keys.
    records.wkt.clear();
    EXPECT_EQ(lasCoordinateSystem(records).epsg, 28992);
}

TEST(LasCrsTest, ProjectionRecordsAreKnownByUserIdAndRecordId)
{
    struct Case
    {
        std::string userId;
        int recordId;
        bool projection;
    };
    const std::string padded = std::string("LASF_Projection") + '\0';
    for (const Case& c :
         {Case{padded, 2112, true}, Case{padded, 34735, true}, Case{padded, 34736, true},
          Case{padded, 34737, true}, Case{padded, 2111, false}, Case{padded, 4, false},
          Case{std::string("liblas") + std::string(10, '\0'), 2112, false},
          Case{std::string("LASF_Projection") + "\0xyz", 2112, true},
          Case{"LASF_Projectio", 2112, false}, Case{"LASF_Spec", 34735, false}})
    {
        SCOPED_TRACE(c.userId + " " + std::to_string(c.recordId));
        EXPECT_EQ(isProjectionRecord(c.userId, c.recordId), c.projection);
    }
    LasProjectionRecords records;
    keepProjectionRecord(records, 2112, "first");
    // The first record of an id wins; a repeat must not overwrite it.
    keepProjectionRecord(records, 2112, "second");
    keepProjectionRecord(records, 34737, "text|");
    EXPECT_EQ(records.wkt, "first");
    EXPECT_EQ(records.geoAsciiParams, "text|");
}

TEST(LasCrsTest, EpsgTextIsAPrefixAndAWholeNumber)
{
    struct Case
    {
        const char* text;
        int code; // 0: refused
    };
    // 2147483647 is the largest 32-bit signed value; one more is refused, not wrapped. Signs and
    // spaces, which many number parsers accept, are refused too.
    for (const Case c :
         {Case{"EPSG:28992", 28992}, Case{"epsg:4326", 4326}, Case{"Epsg:1", 1},
          Case{"EPSG:2147483647", 2147483647}, Case{"EPSG:2147483648", 0}, Case{"EPSG:0", 0},
          Case{"EPSG:", 0}, Case{"EPSG:12a", 0}, Case{"EPSG:-5", 0}, Case{"EPSG:+5", 0},
          Case{"EPSG: 28992", 0}, Case{"ESRI:102100", 0}, Case{"28992", 0}, Case{"EPSG28992", 0}})
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseEpsgText(c.text).value_or(0), c.code);
    }
}
